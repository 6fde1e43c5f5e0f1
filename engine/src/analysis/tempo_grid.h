// The tempo and the beat grid of a track with a steady beat: the pulse is
// found in the flux curve, then the grid is fitted over the whole track to
// the onsets that fall near its beats.
#pragma once

#include "analysis/onsets.h"

namespace kelvo {

// The range dance music is played in; other pulses are folded into it.
constexpr double kMinDanceBpm = 70.0;
constexpr double kMaxDanceBpm = 180.0;

struct TempoGrid {
    bool steady = false;  // a beat was found and the grid follows it
    double bpm = 0.0;
    double first_beat_s = 0.0;
    // 0..1: how much more onset strength the grid's beats hold than the
    // moments between its sixteenths.
    double confidence = 0.0;
};

TempoGrid find_tempo_grid(const OnsetCurves& curves, double duration_s);

}  // namespace kelvo
