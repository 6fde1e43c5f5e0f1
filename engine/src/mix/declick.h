// Short ramps that keep a sustained sound from stepping where a piece of the
// mix starts, stops or switches material: 5 ms is too short to hear as a fade
// and long enough that no click is left.
#pragma once

#include <cmath>
#include <cstddef>

#include "kelvo/engine_rate.h"

namespace kelvo {

constexpr size_t kDeclickFrames = static_cast<size_t>(kEngineRate / 200.0);

// Gain of a linear ramp at frame `k` of `frames`, rising from just above 0.
inline float ramp_up_gain(size_t k, size_t frames) {
    return static_cast<float>(k + 1) / static_cast<float>(frames + 1);
}

// Scales up to `frames` interleaved stereo frames by a ramp from silence.
inline void ramp_in(float* interleaved, size_t frames) {
    for (size_t k = 0; k < frames; ++k) {
        const float g = ramp_up_gain(k, frames);
        interleaved[k * 2] *= g;
        interleaved[k * 2 + 1] *= g;
    }
}

// Scales `frames` interleaved stereo frames by a ramp down to silence.
inline void ramp_out(float* interleaved, size_t frames) {
    for (size_t k = 0; k < frames; ++k) {
        const float g = ramp_up_gain(frames - 1 - k, frames);
        interleaved[k * 2] *= g;
        interleaved[k * 2 + 1] *= g;
    }
}

// Blends `frames` of `dst` in from `from` along a linear ramp: the first
// frame is nearly all `from`, the last nearly all `dst`.
inline void crossfade_from(float* dst, const float* from, size_t frames) {
    for (size_t k = 0; k < frames; ++k) {
        const float g = ramp_up_gain(k, frames);
        dst[k * 2] = from[k * 2] * (1.0f - g) + dst[k * 2] * g;
        dst[k * 2 + 1] = from[k * 2 + 1] * (1.0f - g) + dst[k * 2 + 1] * g;
    }
}

// A switch of material at a beat (a chop's repeat, a spinback's reversal, a
// hard cut): the outgoing sound gives way over these frames while the
// incoming one rises. 2 ms is still heard as a cut, and where a switch cannot
// end on its beat and starts there instead, the incoming beat is at -3 dB
// within 1 ms.
constexpr size_t kSwitchFrames = static_cast<size_t>(kEngineRate / 500.0);

// How far a switch over `frames` has gone at its frame `k`, from just above 0
// to just below 1 along a raised cosine: no gain built on it changes its
// slope at once where the switch begins or ends.
inline double switch_progress(size_t k, size_t frames) {
    constexpr double kPi = 3.14159265358979323846;
    const double x = static_cast<double>(k + 1) / static_cast<double>(frames + 1);
    return 0.5 - 0.5 * std::cos(x * kPi);
}

// Gains of the incoming and the outgoing sound at frame `k` of a switch
// between different material (a repeat after what came before it, another
// track): their powers add up to one, where gains adding up to one would dip
// by 3 dB midway.
inline double switch_in_gain(size_t k, size_t frames) {
    return std::sin(switch_progress(k, frames) * 1.57079632679489661923);
}
inline double switch_out_gain(size_t k, size_t frames) { return switch_in_gain(frames - 1 - k, frames); }

// The same for a sound turning into itself played backwards: the two agree
// where they meet, so gains adding up to one keep its level, where powers
// adding up to one would swell by 3 dB.
inline double mirror_in_gain(size_t k, size_t frames) { return switch_progress(k, frames); }
inline double mirror_out_gain(size_t k, size_t frames) { return 1.0 - switch_progress(k, frames); }

}  // namespace kelvo
