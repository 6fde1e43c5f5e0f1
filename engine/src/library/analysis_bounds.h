// The range of analysis values the engine trusts. Records and tempos arrive
// from library files, the seed, sync and callers of the C interface; a grid
// outside these bounds is treated as not measured (the track fades in and
// plays at its own speed) instead of reaching the renderer, and beat numbers
// are kept inside the audio so that no beat arithmetic can overflow.
#pragma once

#include <cstddef>

#include "kelvo/track_features.h"

namespace kelvo {

constexpr double kMinTempoBpm = 20.0;
constexpr double kMaxTempoBpm = 400.0;
constexpr double kMinBpmScale = 0.25;
constexpr double kMaxBpmScale = 4.0;
// Calibration moves a grid by a beat or two, never by more than this.
constexpr double kMaxGridOffsetS = 60.0;
// A first beat this far into the audio (or before it) is no measurement.
constexpr double kMaxFirstBeatS = 3600.0;

// Finite and within [kMinTempoBpm, kMaxTempoBpm].
bool tempo_in_bounds(double bpm);
// `bpm` when in bounds, otherwise 0: the engine's "no tempo".
double bounded_tempo(double bpm);
// Finite and within [-kMaxGridOffsetS, kMaxFirstBeatS].
bool first_beat_in_bounds(double first_beat_s);
// `first_beat_s` when in bounds, otherwise 0.
double bounded_first_beat(double first_beat_s);
// Scale within [kMinBpmScale, kMaxBpmScale], offset and nudge within
// kMaxGridOffsetS, all finite.
bool calibration_in_bounds(const Calibration& c);
// The record's calibration, its first beat and its calibrated tempo are all
// in bounds. Whether it claims a tempo at all is measured()'s question.
bool grid_in_bounds(const TrackFeatures& f);

// Whole beats of `frames` of audio at `bpm` from `first_beat_s`; 0 when the
// tempo is out of bounds.
int whole_beats(size_t frames, double bpm, double first_beat_s);
// `beat` clamped to [0, total_beats].
int clamp_beat(int beat, int total_beats);
// Clamps the record's mix-in and mix-out beats into audio of `total_beats`
// (a mix-out of 0 or less stays "not set").
void clamp_mix_points(TrackFeatures& f, int total_beats);

}  // namespace kelvo
