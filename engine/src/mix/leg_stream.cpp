/*
 * Renders one track's part of a mix as interleaved stereo, appended to the caller's buffer. A leg
 * already at the grid's tempo copies samples straight from the track; otherwise a stretcher is
 * stepped, with a corrector run after each step, and surplus output waits in pending_. Both ways
 * share frames_out_, the count of frames delivered so far, which places the direct reads, the lead
 * blend and the next beat boundary. Calls therefore continue one another and must come in playing
 * order.
 */
#include "mix/leg_stream.h"

#include <algorithm>
#include <cmath>

#include "common/beats.h"
#include "kelvo/engine_rate.h"
#include "mix/declick.h"

namespace kelvo {

namespace {
// Below this a rate is 1: the track is at the master tempo.
constexpr double kUnityTolerance = 1e-9;
}  // namespace

LegStream::LegStream(const Track& track, int start_beat, double phase_beats, double master_bpm, StretcherKind kind,
                     float gain, int logged_beats)
    : LegStream(track, start_beat, phase_beats, std::make_shared<OutputGrid>(master_bpm), kind, gain, logged_beats) {}

// The initialisers of track_frames_ and rate_center_ read samples_ and grid_, so the class must
// declare those two earlier. The parameter `grid` has been moved from by then, which is why grid_
// is used.
LegStream::LegStream(const Track& track, int start_beat, double phase_beats, std::shared_ptr<const OutputGrid> grid,
                     StretcherKind kind, float gain, int logged_beats)
    : keep_(track.shared),
      samples_(track.audio()),
      track_frames_(samples_ != nullptr ? track.frames() : 0),
      grid_(std::move(grid)),
      rate_center_(track.frames_per_beat() / grid_->beat_length(0)),
      start_frame_(track.beat_frame(start_beat) + phase_beats * track.frames_per_beat()),
      gain_(gain) {
    // A leg whose beats are recorded is measured even when it would need no
    // correction, so the record shows that.
    // Without audio there is nothing to stretch: the leg is silent.
    if (samples_ == nullptr) return;
    // The direct copy reads whole frames at a fixed rate, so it serves only a leg with unit rate,
    // a steady grid and no phase shift.
    if (std::fabs(rate_center_ - 1.0) < kUnityTolerance && grid_->moving_beats() == 0 && phase_beats == 0.0 &&
        logged_beats <= 0)
        return;
    stretcher_ = make_stretcher(kind, 2, kEngineRate);
    stretcher_->set_input_view(samples_, track_frames_);
    // The rate is the track's beat length over the grid's: a 120 BPM track on a 126 BPM grid reads
    // at 126 / 120 = 1.05.
    stretcher_->set_rate(rate_center_);
    stretcher_->adjust_read_pos(start_frame_);
    corrector_ =
        std::make_unique<BeatCorrector>(track.frames_per_beat(), grid_, track.beat_frame(start_beat), logged_beats);
}

LegStream::~LegStream() = default;

size_t LegStream::grid_frame(int beat) const {
    const double frame = std::llround(grid_->frame_of(beat));
    return frame > 0.0 ? static_cast<size_t>(frame) : 0;
}

// Makes a new grid because the present one is const and may be shared with others. The corrector
// must get the same one, or it would steer towards beats that grid_frame() no longer uses.
void LegStream::hold_tempo() {
    grid_ = std::make_shared<OutputGrid>(grid_->held_from(beats_rendered_));
    if (corrector_) corrector_->set_grid(grid_);
}

size_t LegStream::render_beats(std::vector<float>& out, int beats) {
    if (beats <= 0) return 0;
    beats_rendered_ = add_beats(beats_rendered_, beats);
    // Rounding the boundary of the running total keeps errors from adding up: at 22050.4 frames a
    // beat, ten single beats end at frame 220504, not 220500.
    const size_t until = grid_frame(beats_rendered_);
    // If render_frames() has already gone past this boundary, nothing is made; the unsigned
    // difference would otherwise wrap.
    return render_frames(out, until > frames_out_ ? until - frames_out_ : 0);
}

size_t LegStream::render_frames(std::vector<float>& out, size_t frames) {
    const size_t old_size = out.size();
    out.resize(old_size + frames * 2, 0.0f);
    float* dst = out.data() + old_size;
    if (stretcher_ == nullptr) {
        // Frames before the audio or after it read as silence.
        const double first = std::llround(start_frame_) + static_cast<double>(frames_out_);
        for (size_t i = 0; i < frames; ++i) {
            const double at = first + static_cast<double>(i);
            if (at < 0.0 || at >= static_cast<double>(track_frames_)) continue;
            const size_t src = static_cast<size_t>(at) * 2;
            dst[i * 2] = samples_[src] * gain_;
            dst[i * 2 + 1] = samples_[src + 1] * gain_;
        }
    } else {
        // A step may yield more than is asked for; the rest stays in pending_ for the next call.
        while (pending_.size() < frames * 2 && stretcher_->step()) {
            corrector_->after_step(*stretcher_);
            stretcher_->take_output(pending_);
        }
        // A stretcher that ran out of input leaves silence.
        const size_t samples = std::min(pending_.size(), frames * 2);
        for (size_t i = 0; i < samples; ++i) dst[i] = pending_[i] * gain_;
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(samples));
    }
    const size_t lead_frames = lead_.size() / 2;
    // The ramp is indexed by frames since the leg began, so it carries on across calls: after a
    // first call of 100 frames, the next resumes at k = 100. gain_ is already in dst and is not
    // applied to lead_.
    for (size_t i = 0; i < frames && frames_out_ + i < lead_frames; ++i) {
        const size_t k = frames_out_ + i;
        const float g = ramp_up_gain(k, lead_frames);
        dst[i * 2] = lead_[k * 2] * (1.0f - g) + dst[i * 2] * g;
        dst[i * 2 + 1] = lead_[k * 2 + 1] * (1.0f - g) + dst[i * 2 + 1] * g;
    }
    frames_out_ += frames;
    return frames;
}

void LegStream::report_to(TransitionLog& log) const {
    log.rate_center = rate_center_;
    // Without a corrector the rate stays at its starting value, so both figures agree.
    log.rate_final = rate_center_;
    if (corrector_) corrector_->report_to(log);
}

}  // namespace kelvo
