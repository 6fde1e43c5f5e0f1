/*
 * Checks that reverse_copy turns the order of stereo frames around while left and right keep their
 * places within each frame, down to one frame and to none, where the output equals the input.
 */
#include "dsp/reverse.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace kelvo {
namespace {

struct ReverseCase {
    std::vector<float> input;
    size_t frames;
    std::vector<float> expected;
};

class ReverseCopy : public ::testing::TestWithParam<ReverseCase> {};

TEST_P(ReverseCopy, ReversesFramesAndKeepsChannelOrder) {
    const ReverseCase& c = GetParam();
    EXPECT_EQ(reverse_copy(c.input.data(), c.frames, 2), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReverseCopy,
                         ::testing::Values(ReverseCase{{1, -1, 2, -2, 3, -3}, 3, {3, -3, 2, -2, 1, -1}},
                                           ReverseCase{{5, 6}, 1, {5, 6}}, ReverseCase{{}, 0, {}}));

}  // namespace
}  // namespace kelvo
