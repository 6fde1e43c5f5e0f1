// Short ramps that keep a sustained sound from stepping where a piece of the
// mix starts, stops or switches material: 5 ms is too short to hear as a fade
// and long enough that no click is left.
#pragma once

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

}  // namespace kelvo
