// Measures a decoded track into its analysis record: tempo and beat grid,
// key, loudness and energy, sections, mix points and the low band at both
// ends. Plain functions on caller-owned data: one call per track, from any
// thread, with no state shared between calls.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

#include "kelvo/track_features.h"

namespace kelvo {

// The version written into every record this analyser produces.
constexpr int kAnalyserVersion = 3;

struct AnalysisControl {
    // Called with the share done, 0 to 1, rising; may be empty.
    std::function<void(double)> progress;
    // Polled between stages; when it turns true the call gives up.
    const std::atomic<bool>* cancel = nullptr;
};

// `stereo` holds `frames` interleaved stereo frames at kEngineRate. On
// success fills every measured field of `out` (duration, tempo and grid, key,
// energy, loudness, segments, mix points, low band, analyser version) and
// keeps its identity, display fields, calibration and source. Material
// without a steady beat gets has_bpm false, no grid, no segments and no mix
// points. On failure (no audio, non-finite samples, audio longer than the
// analyser takes, cancelled) returns false with the reason in `error` and
// leaves `out` untouched.
bool analyse_track(const float* stereo, size_t frames, TrackFeatures& out, std::string& error,
                   const AnalysisControl& control = {});

}  // namespace kelvo
