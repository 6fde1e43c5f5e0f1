#include "dsp/varispeed.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvo {
namespace {

TEST(VariableRateResample, WithoutRatesCopiesAndPadsWithSilence) {
    const std::vector<float> input = {1, -1, 2, -2, 3, -3, 4, -4};
    const std::vector<float> out = variable_rate_resample(input.data(), 4, 2, {}, 6);
    EXPECT_EQ(out, (std::vector<float>{1, -1, 2, -2, 3, -3, 4, -4, 0, 0, 0, 0}));
}

TEST(VariableRateResample, InterpolatesBetweenFramesAndAgainstSilencePastTheEnd) {
    const std::vector<float> input = {1, 10, 2, 20, 4, 40, 8, 80};
    // Half speed for eight frames, then the default 1.0: positions 0, 0.5,
    // ..., 3.5, then 4 and 5.
    const std::vector<double> rates(8, 0.5);
    const std::vector<float> out = variable_rate_resample(input.data(), 4, 2, rates, 10);
    const std::vector<float> expected = {1, 10, 1.5f, 15, 2, 20, 3, 30,  // p = 0 ... 1.5
                                         4, 40, 6,    60,                // p = 2.5 is the mean of 2 and 3
                                         8, 80, 4,    40,                // the last frame fades against silence
                                         0, 0,  0,    0};
    EXPECT_EQ(out, expected);
}

TEST(VariableRateResample, FasterRatesSkipThroughTheInput) {
    const std::vector<float> input = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<float> out = variable_rate_resample(input.data(), 8, 1, {2.0, 2.0, 1.5}, 4);
    EXPECT_EQ(out, (std::vector<float>{0, 2, 4, 5.5f}));
}

}  // namespace
}  // namespace kelvo
