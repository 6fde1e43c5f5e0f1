/*
 * Checks the second-order filter sections by exact sample comparison and by measured level. The
 * stereo tests run interleaved buffers through StereoBiquad and compare them bit for bit with a
 * second route to the same result: the same audio split into two calls, or two mono Biquad
 * sections fed one channel each. The parameterised test feeds a single Biquad a tone or a constant
 * and compares the settled output level with the gain expected of the design. A section that has
 * been given no design passes its input through.
 */
#include "dsp/biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "kelvo/engine_rate.h"

namespace kelvo {
namespace {

constexpr double kQ = 0.707;
constexpr double kPi = 3.14159265358979323846;

// Each channel gets different content, so a mix-up of channels or of their states shows: the left
// starts at 0, the right at 0.7 * sin(1), about 0.589.
std::vector<float> stereo_test_signal(size_t frames) {
    std::vector<float> signal(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kEngineRate;
        signal[2 * i] =
            static_cast<float>(0.5 * std::sin(2.0 * kPi * 90.0 * t) + 0.3 * std::sin(2.0 * kPi * 5000.0 * t));
        signal[2 * i + 1] = static_cast<float>(0.7 * std::sin(2.0 * kPi * 1200.0 * t + 1.0));
    }
    return signal;
}

TEST(Biquad, FreshSectionPassesInputThrough) {
    Biquad section;
    for (float x : {0.25f, -1.0f, 0.0f, 3.5f}) EXPECT_EQ(section.process(x), x);
}

TEST(StereoBiquad, RedesignBetweenBlocksContinuesFromTheRunningState) {
    const std::vector<float> input = stereo_test_signal(512);

    std::vector<float> whole = input;
    StereoBiquad one_call;
    one_call.set_lowpass(800.0, kQ, kEngineRate);
    one_call.process(whole.data(), 512);

    std::vector<float> halves = input;
    StereoBiquad two_calls;
    two_calls.set_lowpass(800.0, kQ, kEngineRate);
    two_calls.process(halves.data(), 256);
    // The same design is set again in mid-stream. If that cleared the filter's memory, the second
    // half would start as if from silence and differ from the single call.
    two_calls.set_lowpass(800.0, kQ, kEngineRate);
    // Interleaved stereo holds two floats per frame, so frame 256 starts at float 512.
    two_calls.process(halves.data() + 2 * 256, 256);

    EXPECT_EQ(whole, halves);
}

TEST(StereoBiquad, FiltersEachChannelThroughItsOwnSection) {
    const std::vector<float> input = stereo_test_signal(1024);
    std::vector<float> stereo = input;
    StereoBiquad filter;
    filter.set_highpass(700.0, kQ, kEngineRate);
    filter.process(stereo.data(), 1024);

    Biquad left;
    Biquad right;
    left.set_highpass(700.0, kQ, kEngineRate);
    right.set_highpass(700.0, kQ, kEngineRate);
    for (size_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(stereo[2 * i], left.process(input[2 * i])) << "frame " << i;
        ASSERT_EQ(stereo[2 * i + 1], right.process(input[2 * i + 1])) << "frame " << i;
    }
}

struct GainCase {
    const char* name;
    bool lowpass;
    double cutoff_hz;
    double tone_hz;  // 0 for DC
    double expected_gain;
    double tolerance;
};

class BiquadGain : public ::testing::TestWithParam<GainCase> {};

// Steady-state level over the second of two seconds (a whole number of
// periods for every tone used), once the filter has settled.
TEST_P(BiquadGain, MatchesTheDesignAfterSettling) {
    const GainCase& c = GetParam();
    Biquad section;
    if (c.lowpass) {
        section.set_lowpass(c.cutoff_hz, kQ, kEngineRate);
    } else {
        section.set_highpass(c.cutoff_hz, kQ, kEngineRate);
    }
    const size_t frames = static_cast<size_t>(2.0 * kEngineRate);
    double energy = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kEngineRate;
        // A sine at 0 Hz would be all zeros, so DC is fed as a constant 1.
        const float x = c.tone_hz == 0.0 ? 1.0f : static_cast<float>(std::sin(2.0 * kPi * c.tone_hz * t));
        const double y = section.process(x);
        if (i >= frames / 2) energy += y * y;
    }
    const double rms = std::sqrt(energy / static_cast<double>(frames / 2));
    // A sine's RMS is its peak over sqrt(2), so scaling back gives the peak: a settled peak of
    // 0.707 has an RMS near 0.5 and returns to 0.707. A constant's RMS is already its magnitude.
    const double level = c.tone_hz == 0.0 ? rms : rms * std::sqrt(2.0);
    EXPECT_NEAR(level, c.expected_gain, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Cases, BiquadGain,
                         ::testing::Values(GainCase{"LowpassPassesDc", true, 120.0, 0.0, 1.0, 1e-4},
                                           GainCase{"HighpassRemovesDc", false, 300.0, 0.0, 0.0, 1e-4},
                                           // The cookbook sections are down to q at their cutoff.
                                           GainCase{"LowpassAtCutoff", true, 1000.0, 1000.0, kQ, 1e-3},
                                           GainCase{"HighpassAtCutoff", false, 1000.0, 1000.0, kQ, 1e-3},
                                           GainCase{"LowpassStopband", true, 1000.0, 8000.0, 0.0, 0.02},
                                           GainCase{"HighpassStopband", false, 1000.0, 125.0, 0.0, 0.02}),
                         [](const ::testing::TestParamInfo<GainCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvo
