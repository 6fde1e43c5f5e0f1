#include "dsp/lookahead_limiter.h"

#include <algorithm>
#include <cmath>


namespace kelvo {

namespace {

// The gain is the held gain smoothed by two box averages of this length: it
// ramps down over the whole look-ahead along an S-curve, so neither the gain
// nor its slope ever steps. Each average reaches this far back and the hold
// reaches as far forward, so at every frame the gain is no more than the
// frame's own peak allows.
constexpr size_t kBoxFrames = (LookaheadLimiter::kLookaheadFrames + 2) / 2;
static_assert(2 * kBoxFrames - 2 == LookaheadLimiter::kLookaheadFrames, "the hold must cover both averages");

// Back to exactly 1 once the release is this close: audio after a limited
// peak passes untouched again.
constexpr double kUnityDeficit = 1e-7;

}  // namespace

double LookaheadLimiter::Box::push(double deficit) {
    const double leaving = values[at];
    values[at] = deficit;
    at = (at + 1) % values.size();
    nonzero += (deficit != 0.0) ? 1 : 0;
    nonzero -= (leaving != 0.0) ? 1 : 0;
    // Rounding left over from values gone would keep the gain off 1.
    sum = nonzero == 0 ? 0.0 : sum + deficit - leaving;
    return sum / static_cast<double>(values.size());
}

void LookaheadLimiter::Box::fill(double deficit) {
    std::fill(values.begin(), values.end(), deficit);
    at = 0;
    nonzero = deficit != 0.0 ? values.size() : 0;
    sum = deficit * static_cast<double>(values.size());
}

LookaheadLimiter::LookaheadLimiter(double sample_rate)
    : held_(kLookaheadFrames + 2), release_step_(1.0 - std::exp(-1.0 / (kReleaseSeconds * sample_rate))) {
    first_.values.assign(kBoxFrames, 0.0);
    second_.values.assign(kBoxFrames, 0.0);
}

void LookaheadLimiter::reset() {
    held_front_ = 0;
    held_count_ = 0;
    next_frame_ = 0;
    pushed_frames_ = 0;
    gain_ = 1.0;
    started_ = false;
    first_.fill(0.0);
    second_.fill(0.0);
}

// The lowest gain of the frames ahead stays at the front: a new frame's gain
// drops every gain above it from the back first.
void LookaheadLimiter::hold(size_t frame, float gain) {
    const size_t n = held_.size();
    while (held_count_ > 0 && held_[(held_front_ + held_count_ - 1) % n].gain >= gain) --held_count_;
    held_[(held_front_ + held_count_) % n] = Held{frame, gain};
    ++held_count_;
}

void LookaheadLimiter::process(const float* in, size_t frames, size_t ahead, float* out) {
    const size_t first = next_frame_;
    const size_t available_end = first + frames + std::min(ahead, kLookaheadFrames);
    const size_t n = held_.size();
    for (size_t i = 0; i < frames; ++i) {
        const size_t frame = first + i;
        const size_t wanted_end = std::min(frame + kLookaheadFrames + 1, available_end);
        for (; pushed_frames_ < wanted_end; ++pushed_frames_) {
            const float* s = in + 2 * (pushed_frames_ - first);
            const float peak = std::max(std::fabs(s[0]), std::fabs(s[1]));
            hold(pushed_frames_, peak > kCeiling ? kCeiling / peak : 1.0f);
        }
        while (held_count_ > 0 && held_[held_front_].frame < frame) {
            held_front_ = (held_front_ + 1) % n;
            --held_count_;
        }
        const double held = held_count_ > 0 ? held_[held_front_].gain : 1.0;
        if (!started_) {
            // Nothing came before to ramp down from: as if the stream had
            // always been this loud.
            started_ = true;
            gain_ = held;
            first_.fill(1.0 - held);
            second_.fill(1.0 - held);
        }
        gain_ = std::min(held, gain_ + (1.0 - gain_) * release_step_);
        if (1.0 - gain_ < kUnityDeficit) gain_ = std::min(held, 1.0);
        const double deficit = second_.push(first_.push(1.0 - gain_));
        if (out == nullptr) continue;
        const float g = static_cast<float>(1.0 - deficit);
        for (int c = 0; c < 2; ++c) {
            const float y = in[2 * i + c] * g;
            // Only a peak the look-ahead could not see gets here.
            out[2 * i + c] = std::clamp(y, -kCeiling, kCeiling);
        }
    }
    next_frame_ = first + frames;
}

}  // namespace kelvo
