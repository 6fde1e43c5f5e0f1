/*
 * Runs short stereo buffers through apply_feedback_delay, which works in place, and checks the
 * times and levels of the echoes, a delay too short to act, and an odd sample left at the end.
 */
#include "dsp/feedback_delay.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "kelvo/engine_rate.h"

namespace kelvo {
namespace {

TEST(FeedbackDelay, RepeatsAnImpulseAtWetTimesPowersOfFeedback) {
    const size_t delay = 100;
    const size_t frames = 450;
    std::vector<float> buffer(frames * 2, 0.0f);
    buffer[0] = 1.0f;           // channel 0, frame 0
    buffer[2 * 10 + 1] = 1.0f;  // channel 1, frame 10

    apply_feedback_delay(buffer, 2, kEngineRate, static_cast<double>(delay) / kEngineRate, 0.4, 0.5);

    std::vector<float> expected(frames * 2, 0.0f);
    // The first echo is the impulse times the wet level 0.5; each later one is 0.4 times the one
    // before it: 0.2, 0.08, 0.032.
    const float repeats[] = {1.0f, 0.5f, 0.2f, 0.08f, 0.032f};
    for (size_t r = 0; r < 5; ++r) {
        expected[2 * (r * delay)] = repeats[r];
        if (r * delay + 10 < frames) expected[2 * (r * delay + 10) + 1] = repeats[r];
    }
    for (size_t i = 0; i < buffer.size(); ++i) ASSERT_NEAR(buffer[i], expected[i], 1e-7) << "sample " << i;
}

TEST(FeedbackDelay, DelayRoundingToNoFramesChangesNothing) {
    std::vector<float> input(400);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i % 7) - 3.0f;
    std::vector<float> buffer = input;
    // 0.4 of a frame rounds to 0 frames.
    apply_feedback_delay(buffer, 2, kEngineRate, 0.4 / kEngineRate, 0.4, 0.5);
    EXPECT_EQ(buffer, input);
}

TEST(FeedbackDelay, LeavesATrailingPartialFrameAlone) {
    // Eight whole stereo frames and one lone sample.
    std::vector<float> buffer(2 * 8 + 1, 1.0f);
    apply_feedback_delay(buffer, 2, kEngineRate, 1.0 / kEngineRate, 0.4, 0.5);
    EXPECT_FLOAT_EQ(buffer[2], 1.5f);  // the echo does act on whole frames
    EXPECT_EQ(buffer.back(), 1.0f);
}

}  // namespace
}  // namespace kelvo
