/*
 * Turns a loudness difference in decibels into a linear gain, limiting a raise by the track's
 * peak.
 */
#include "mix/loudness_match.h"

#include <algorithm>
#include <cmath>

namespace kelvo {

namespace {
constexpr double kQuietestPlausibleDb = -60.0;
constexpr double kLoudestPlausibleDb = 0.0;
constexpr double kMaxChangeDb = 12.0;
}  // namespace

bool loudness_target_in_range(double lufs) {
    return lufs >= kLowestLoudnessTargetLufs && lufs <= kHighestLoudnessTargetLufs;
}

float loudness_match_gain(double loudness_db, double target_lufs, double peak_db) {
    // Negated so that NaN, which fails both comparisons, also gives 1.
    if (!(loudness_db > kQuietestPlausibleDb && loudness_db <= kLoudestPlausibleDb)) return 1.0f;
    double change = std::clamp(target_lufs - loudness_db, -kMaxChangeDb, kMaxChangeDb);
    if (change > 0.0) {
        // At -20 dB, target -14 and peak -3, the wanted 6 dB shrinks to 3 dB of room, a gain of
        // about 1.41.
        const double room = std::isfinite(peak_db) ? kPeakCeilingDb + kAbsorbedPeakDb - peak_db : 0.0;
        change = std::min(change, std::max(room, 0.0));
    }
    return static_cast<float>(std::pow(10.0, change / 20.0));
}

}  // namespace kelvo
