// How much bass a track carries, beat by beat, and at its two ends: the
// planner hands the low end over between two tracks that both carry it.
#pragma once

#include <vector>

#include "analysis/analysis_input.h"

namespace kelvo {

struct BeatGridView {
    double bpm = 0.0;
    double first_beat_s = 0.0;
    int beats = 0;
};

// Power below 150 Hz per beat: over the whole beat, and over its second
// half, where a bass line plays and a kick has died away.
struct LowBandBeats {
    std::vector<double> whole;
    std::vector<double> offbeat;
};
LowBandBeats low_band_beats(const std::vector<float>& mono, const BeatGridView& grid);

// Each beat's off-beat low power against the loud beats of the track (the
// 90th percentile of the whole-beat power), as an amplitude ratio 0..1: a
// bass line scores high, a kick alone low.
std::vector<double> relative_low_level(const LowBandBeats& beats);

struct LowEnds {
    double low_in = 0.0;
    double low_out = 0.0;
};

// Mean relative level over the first and the last `window_beats` beats.
LowEnds low_band_ends(const std::vector<double>& level, int window_beats);

}  // namespace kelvo
