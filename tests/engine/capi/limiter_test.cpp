// The limiter as the application reaches it, through libkelvo.so: a device
// callback with nothing after its block delays the stream by the look-ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "kelvo/kelvo.h"

namespace {

struct Destroy {
    void operator()(KelvoLimiter* l) const { kelvo_limiter_destroy(l); }
};
using Limiter = std::unique_ptr<KelvoLimiter, Destroy>;

// A 48 kHz device's blocks of 480 frames, as the application feeds them: the
// delayed frames first, then the block, limited into the frames due now.
std::vector<float> through_device_blocks(KelvoLimiter* l, const std::vector<float>& in) {
    const size_t delay = static_cast<size_t>(kelvo_limiter_lookahead_frames());
    const size_t block = 480;
    std::vector<float> padded(in);
    padded.resize(padded.size() + delay * 2, 0.0f);
    std::vector<float> out(in.size() + delay * 2, 0.0f);
    std::vector<float> window((delay + block) * 2, 0.0f);
    for (size_t at = 0; at + block <= in.size() / 2 + delay; at += block) {
        std::copy(window.begin() + static_cast<std::ptrdiff_t>(block * 2), window.end(), window.begin());
        std::copy(padded.begin() + static_cast<std::ptrdiff_t>(at * 2),
                  padded.begin() + static_cast<std::ptrdiff_t>((at + block) * 2),
                  window.begin() + static_cast<std::ptrdiff_t>(delay * 2));
        EXPECT_EQ(kelvo_limiter_process(l, window.data(), static_cast<int>(block), static_cast<int>(delay),
                                        out.data() + at * 2),
                  1);
    }
    return out;
}

TEST(LimiterInterface, ARefusedArgumentAnswersMinusOneOrNull) {
    EXPECT_EQ(kelvo_limiter_create(0.0), nullptr);
    EXPECT_EQ(kelvo_limiter_create(-44100.0), nullptr);
    EXPECT_EQ(kelvo_limiter_create(std::numeric_limits<double>::quiet_NaN()), nullptr);
    float frame[2] = {0.0f, 0.0f};
    EXPECT_EQ(kelvo_limiter_process(nullptr, frame, 1, 0, frame), -1);
    EXPECT_EQ(kelvo_limiter_reset(nullptr), -1);
    Limiter l(kelvo_limiter_create(48000.0));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(kelvo_limiter_process(l.get(), nullptr, 1, 0, frame), -1);
    EXPECT_EQ(kelvo_limiter_process(l.get(), frame, -1, 0, frame), -1);
    EXPECT_EQ(kelvo_limiter_process(l.get(), frame, 1, -1, frame), -1);
    kelvo_limiter_destroy(nullptr);
}

// A quiet passage, a burst 6 dB over full scale, the quiet passage again.
TEST(LimiterInterface, ADeviceStreamKeepsQuietAudioWholeAndABurstUnderTheCeiling) {
    const size_t frames = 48000;
    std::vector<float> in(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const bool burst = i >= 20000 && i < 22000;
        const float level = burst ? 2.0f : 0.5f;
        in[2 * i] = in[2 * i + 1] = level * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / 48000.0));
    }
    Limiter l(kelvo_limiter_create(48000.0));
    ASSERT_NE(l, nullptr);
    const std::vector<float> out = through_device_blocks(l.get(), in);
    const size_t delay = static_cast<size_t>(kelvo_limiter_lookahead_frames());
    const float ceiling = std::pow(10.0f, -1.0f / 20.0f);
    float peak = 0.0f;
    for (float x : out) peak = std::max(peak, std::fabs(x));
    EXPECT_LE(peak, ceiling * 1.0001f);
    // Before the burst's look-ahead reaches it, the stream is the input, late by the delay.
    for (size_t i = 0; i + 2 * delay < 19000; ++i) ASSERT_EQ(out[(i + delay) * 2], in[i * 2]) << "frame " << i;
    // Long after it, the gain has come back to exactly 1.
    for (size_t i = 40000; i + delay < frames; ++i) ASSERT_EQ(out[(i + delay) * 2], in[i * 2]) << "frame " << i;
}

}  // namespace
