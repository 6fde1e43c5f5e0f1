/*
 * Maps beats to output frames and back for a tempo that may move at first and then settles. The
 * moving beats are stored one by one, with running sums as their start frames, and one constant
 * length covers the endless rest, so a steady grid stores no lengths at all. Lookups choose
 * between the stored part and that tail; shifting or holding a grid builds a new one.
 */
#include "mix/output_grid.h"

#include <algorithm>
#include <cmath>

#include "common/beats.h"

namespace kelvo {

OutputGrid::OutputGrid(double bpm) : starts_{0.0}, tail_(frames_per_beat(bpm)), tail_bpm_(bpm) {}

OutputGrid::OutputGrid(std::vector<double> lengths, std::vector<double> bpms, double tail, double tail_bpm)
    : lengths_(std::move(lengths)), bpms_(std::move(bpms)), tail_(tail), tail_bpm_(tail_bpm) {
    starts_.reserve(lengths_.size() + 1);
    starts_.push_back(0.0);
    for (double len : lengths_) starts_.push_back(starts_.back() + len);
}

OutputGrid OutputGrid::of_beat_length(double frames) { return OutputGrid({}, {}, frames, 60.0 * kEngineRate / frames); }

OutputGrid OutputGrid::glide(double from_bpm, int hold_beats, double to_bpm, double max_step) {
    std::vector<double> bpms(static_cast<size_t>(std::max(hold_beats, 0)), from_bpm);
    // Each beat's tempo is the last one's times a constant factor, the last
    // step shortened to land on the target: the change is even, never a jump.
    const double span = std::log(to_bpm / from_bpm);
    // The floor of 1e-6 keeps the step above zero, so the division below is defined even for a
    // max_step of 0.
    const double step = std::log1p(std::max(max_step, 1e-6));
    // Subtracting 1e-9 keeps rounding from adding a beat when the span is a whole number of steps.
    const int steps = std::isfinite(span) ? static_cast<int>(std::ceil(std::fabs(span) / step - 1e-9)) : 0;
    // From 120 to 126 at max_step 0.02 the span is 2.46 steps, so 3 equal ones are used: 121.97
    // and 123.97 are stored and 126 is the tail.
    for (int i = 1; i < steps; ++i) bpms.push_back(from_bpm * std::exp(span * i / steps));
    if (bpms.empty()) return OutputGrid(to_bpm);
    std::vector<double> lengths;
    for (double bpm : bpms) lengths.push_back(frames_per_beat(bpm));
    return OutputGrid(std::move(lengths), std::move(bpms), frames_per_beat(to_bpm), to_bpm);
}

double OutputGrid::frame_of(double beat) const {
    const double n = static_cast<double>(lengths_.size());
    if (beat >= n) return starts_.back() + (beat - n) * tail_;
    if (beat < 0.0) return beat * lengths_.front();
    const size_t i = static_cast<size_t>(beat);
    return starts_[i] + (beat - static_cast<double>(i)) * lengths_[i];
}

double OutputGrid::beat_at(double frame) const {
    const double n = static_cast<double>(lengths_.size());
    if (frame >= starts_.back()) return n + (frame - starts_.back()) / tail_;
    if (frame < 0.0) return frame / lengths_.front();
    // The first start beyond the frame, less one, is the beat holding it; a frame exactly on a
    // start belongs to the beat beginning there.
    const size_t i = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), frame) - starts_.begin()) - 1;
    return static_cast<double>(i) + (frame - starts_[i]) / lengths_[i];
}

double OutputGrid::beat_length(int beat) const {
    if (beat < 0) beat = 0;
    return static_cast<size_t>(beat) < lengths_.size() ? lengths_[static_cast<size_t>(beat)] : tail_;
}

double OutputGrid::bpm_at(int beat) const {
    if (beat < 0) beat = 0;
    return static_cast<size_t>(beat) < bpms_.size() ? bpms_[static_cast<size_t>(beat)] : tail_bpm_;
}

OutputGrid OutputGrid::from_beat(int beat) const {
    const size_t skip = std::min(static_cast<size_t>(std::max(beat, 0)), lengths_.size());
    const auto from = static_cast<std::ptrdiff_t>(skip);
    return OutputGrid(std::vector<double>(lengths_.begin() + from, lengths_.end()),
                      std::vector<double>(bpms_.begin() + from, bpms_.end()), tail_, tail_bpm_);
}

OutputGrid OutputGrid::held_from(int beat) const {
    const size_t keep = std::min(static_cast<size_t>(std::max(beat, 0)), lengths_.size());
    const auto until = static_cast<std::ptrdiff_t>(keep);
    // The held beat is not stored but becomes the tail; from the settled part on, this gives the
    // same grid again.
    return OutputGrid(std::vector<double>(lengths_.begin(), lengths_.begin() + until),
                      std::vector<double>(bpms_.begin(), bpms_.begin() + until), beat_length(beat), bpm_at(beat));
}

}  // namespace kelvo
