/*
 * Tests tempo, first beat and calibration against fixed ranges, and turns frame counts into beat
 * counts that fit an int. The bounded_ functions replace a bad value with 0, while
 * grid_in_bounds() judges a whole record and changes nothing. The beat total from whole_beats() is
 * the kind of limit that the clamping functions take.
 */
#include "library/analysis_bounds.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kelvo {

namespace {

bool within(double x, double low, double high) { return std::isfinite(x) && x >= low && x <= high; }

}  // namespace

bool tempo_in_bounds(double bpm) { return within(bpm, kMinTempoBpm, kMaxTempoBpm); }

double bounded_tempo(double bpm) { return tempo_in_bounds(bpm) ? bpm : 0.0; }

bool first_beat_in_bounds(double first_beat_s) { return within(first_beat_s, -kMaxGridOffsetS, kMaxFirstBeatS); }

double bounded_first_beat(double first_beat_s) { return first_beat_in_bounds(first_beat_s) ? first_beat_s : 0.0; }

bool calibration_in_bounds(const Calibration& c) {
    return within(c.bpm_scale, kMinBpmScale, kMaxBpmScale) &&
           within(c.first_beat_offset_s, -kMaxGridOffsetS, kMaxGridOffsetS) &&
           within(c.nudge_ms / 1000.0, -kMaxGridOffsetS, kMaxGridOffsetS);
}

bool grid_in_bounds(const TrackFeatures& f) {
    if (!calibration_in_bounds(f.calibration) || !first_beat_in_bounds(f.first_beat_s)) return false;
    // The stored tempo can be in range while the scaled one is not: 150 BPM at a scale of 4 makes
    // 600 and fails.
    const BeatGrid g = f.grid();
    return tempo_in_bounds(g.bpm) && std::isfinite(g.first_beat_s);
}

int whole_beats(size_t frames, double bpm, double first_beat_s) {
    if (!tempo_in_bounds(bpm)) return 0;
    const double fpb = 60.0 / bpm * kEngineRate;
    // A negative first beat lengthens the span that is counted; one out of bounds counts as 0.
    const double audio_frames = static_cast<double>(frames) - bounded_first_beat(first_beat_s) * kEngineRate;
    const double beats = std::floor(audio_frames / fpb);
    // Less than one whole beat, or a first beat beyond the end of the audio, counts as no beats.
    if (!(beats >= 1.0)) return 0;
    // Converting a double too large for int is undefined, so the count saturates first.
    return beats >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(beats);
}

// std::clamp needs its upper limit at or above the lower one, so a negative total is raised to 0.
int clamp_beat(int beat, int total_beats) { return std::clamp(beat, 0, std::max(total_beats, 0)); }

void clamp_mix_points(TrackFeatures& f, int total_beats) {
    f.mix_in_beat = clamp_beat(f.mix_in_beat, total_beats);
    if (f.mix_out_beat > 0) f.mix_out_beat = clamp_beat(f.mix_out_beat, total_beats);
}

}  // namespace kelvo
