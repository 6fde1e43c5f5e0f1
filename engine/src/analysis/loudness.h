// Loudness as EBU R128 measures it: the integrated loudness and true peak of
// the whole track, and the momentary loudness every tenth of a second for the
// sections.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis_input.h"

namespace kelvo {

// What loudness_db holds when nothing is audible.
constexpr double kSilentLoudnessDb = -99.0;

struct LoudnessCurve {
    static constexpr double kStepS = 0.1;
    double integrated_lufs = kSilentLoudnessDb;
    // The highest peak between samples as well as at them (4x oversampled),
    // dBTP, at least kSilentLoudnessDb.
    double true_peak_db = kSilentLoudnessDb;
    // Mean-square K-weighted power of the 400 ms ending at each step.
    std::vector<double> momentary_power;

    // Mean power over [from_s, to_s) in LUFS, at least kSilentLoudnessDb.
    double lufs_between(double from_s, double to_s) const;
    // The level of a passage's body: the mean power of the louder half of
    // its 400 ms blocks (of those over -70 LUFS), in LUFS. Listeners judge a
    // track's level by its body; a breakdown, a quiet verse or a long fade
    // pulls the integrated loudness down, and a track matched by that plays
    // its body too loud.
    double body_lufs_between(double from_s, double to_s) const;

private:
    // The values covering [from_s, to_s), as indices [first, last).
    std::pair<size_t, size_t> steps_between(double from_s, double to_s) const;
};

// Returns false with `error` when the meter cannot be set up or when
// cancelled.
bool measure_loudness(const float* stereo, size_t frames, LoudnessCurve& out, std::string& error,
                      AnalysisProgress& progress);

// The record's 0..10 energy of a loudness: a mastered club track at -9 LUFS
// is 8.7, one at -26 LUFS or quieter is 0.
double energy_from_lufs(double lufs);

}  // namespace kelvo
