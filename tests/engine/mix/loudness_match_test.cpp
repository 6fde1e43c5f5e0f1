/*
 * Checks, in decibels, the gain that brings a track to a loudness target within its peak
 * allowance, and which targets are accepted.
 */
#include "mix/loudness_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvo {
namespace {

double gain_db(double loudness, double target, double peak) {
    // The gain is a linear amplitude factor: 2 is about 6.02 dB, and unity is 0 dB.
    return 20.0 * std::log10(loudness_match_gain(loudness, target, peak));
}

TEST(LoudnessMatch, ATrackIsBroughtToTheTargetButRaisedOnlyAsFarAsItsPeakAllows) {
    constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double loudness, target, peak, expected_db;
    };
    // In the third row -18 to -14 asks for 4 dB, but a peak of -3 may rise no higher than 0, so
    // the gain stops at 3 dB.
    const Case cases[] = {
        {"by default to -14 LUFS, with room to spare", -20.0, kDefaultLoudnessTargetLufs, -10.0, 6.0},
        {"a louder track is lowered, whatever its peak", -8.0, -14.0, 3.0, -6.0},
        {"raised until its peak is 1 dB over -1 dBTP", -18.0, -14.0, -3.0, 3.0},
        {"a peak at -1 dBTP leaves 1 dB", -18.0, -14.0, -1.0, 1.0},
        {"a peak already over the allowance: left as it is", -18.0, -14.0, 0.5, 0.0},
        {"an unknown peak: not raised", -20.0, -14.0, kUnknown, 0.0},
        {"an unknown peak does not hold back a cut", -10.0, -14.0, kUnknown, -4.0},
        {"another target", -20.0, -23.0, -10.0, -3.0},
        {"a change is bounded to 12 dB", -40.0, -14.0, -40.0, 12.0},
        {"a missing loudness gives unity", -99.0, -14.0, -10.0, 0.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(gain_db(c.loudness, c.target, c.peak), c.expected_db, 1e-4) << c.what;
}

TEST(LoudnessMatch, TargetsFromMinus30ToMinus6LufsAreAccepted) {
    for (const double lufs : {-30.0, -23.0, -14.0, -6.0}) EXPECT_TRUE(loudness_target_in_range(lufs)) << lufs;
    // NaN fails ordered comparisons, so a range check that merely looks for values below or above
    // the limits would let it through.
    for (const double lufs : {-30.1, -5.9, 0.0, std::nan("")}) EXPECT_FALSE(loudness_target_in_range(lufs)) << lufs;
}

}  // namespace
}  // namespace kelvo
