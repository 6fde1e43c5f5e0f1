#include "dsp/lookahead_limiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kelvo/engine_rate.h"

namespace kelvo {
namespace {

constexpr float kCeiling = LookaheadLimiter::kCeiling;

// Interleaved stereo: a sine on the left whose level is `level(frame)`, and
// a small steady level on the right that shows the gain applied (the limiter
// treats both channels alike).
constexpr float kProbe = 0.01f;
template <typename Level>
std::vector<float> sine_with_probe(size_t frames, double hz, Level level) {
    std::vector<float> v(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        v[2 * i] = static_cast<float>(level(i) * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kEngineRate));
        v[2 * i + 1] = kProbe;
    }
    return v;
}

// Through the limiter in blocks of `block` frames, each with all that follows
// it as look-ahead, as the player hands out its rendered buffer.
std::vector<float> limited(const std::vector<float>& in, size_t block) {
    LookaheadLimiter limiter;
    std::vector<float> out(in.size());
    const size_t frames = in.size() / 2;
    for (size_t at = 0; at < frames; at += block) {
        const size_t n = std::min(block, frames - at);
        limiter.process(in.data() + 2 * at, n, frames - at - n, out.data() + 2 * at);
    }
    return out;
}

std::vector<double> gain_curve(const std::vector<float>& out) {
    std::vector<double> g(out.size() / 2);
    for (size_t i = 0; i < g.size(); ++i) g[i] = out[2 * i + 1] / kProbe;
    return g;
}

double largest_step(const std::vector<double>& g) {
    double worst = 0.0;
    for (size_t i = 1; i < g.size(); ++i) worst = std::max(worst, std::fabs(g[i] - g[i - 1]));
    return worst;
}

double largest_second_difference(const std::vector<double>& g) {
    double worst = 0.0;
    for (size_t i = 2; i < g.size(); ++i) worst = std::max(worst, std::fabs(g[i] - 2.0 * g[i - 1] + g[i - 2]));
    return worst;
}

TEST(LookaheadLimiter, AudioUnderTheCeilingPassesBitForBit) {
    const auto in = sine_with_probe(44100, 997.0, [](size_t) { return 0.89; });
    for (const size_t block : {size_t{1}, size_t{64}, size_t{1000}, size_t{44100}})
        EXPECT_EQ(limited(in, block), in) << "in blocks of " << block;
}

// A 6 dB burst over the ceiling in quiet music, then the music again.
TEST(LookaheadLimiter, ABurstStaysUnderTheCeilingWithoutAStepAndTheMusicAfterItIsUntouched) {
    const size_t burst_from = 22050, burst_to = 26460, frames = 88200;
    const auto in = sine_with_probe(frames, 220.0, [&](size_t i) { return i >= burst_from && i < burst_to ? 1.78 : 0.5; });
    const auto out = limited(in, 512);
    const auto g = gain_curve(out);

    float loudest = 0.0f;
    for (float x : out) loudest = std::max(loudest, std::fabs(x));
    EXPECT_LE(loudest, kCeiling);
    EXPECT_GT(loudest, 0.99f * kCeiling) << "limited to the ceiling, not below it";

    // The gain comes down before the burst, never at once: over the
    // look-ahead by at most its depth (about half) shared out evenly, and
    // with a slope that bends smoothly rather than jumping.
    const double depth = 1.0 - *std::min_element(g.begin(), g.end());
    EXPECT_GT(depth, 0.45);
    const double ramp = static_cast<double>(LookaheadLimiter::kLookaheadFrames) / 2.0;
    EXPECT_LT(largest_step(g), 1.05 * depth / ramp);
    EXPECT_LT(largest_second_difference(g), 1.05 * depth / (ramp * ramp));

    // No latency: every frame before the look-ahead reaches the burst, and
    // every frame once the release is over, comes out as it went in.
    const size_t untouched_until = burst_from - LookaheadLimiter::kLookaheadFrames;
    for (size_t i = 0; i < untouched_until * 2; ++i) ASSERT_EQ(out[i], in[i]) << "frame " << i / 2;
    const size_t released = burst_to + static_cast<size_t>(20 * LookaheadLimiter::kReleaseSeconds * kEngineRate);
    for (size_t i = released * 2; i < in.size(); ++i) ASSERT_EQ(out[i], in[i]) << "frame " << i / 2;
}

// However the stream is cut into blocks, the same frames come out.
TEST(LookaheadLimiter, BlocksOfAnySizeGiveTheSameAudio) {
    const auto in = sine_with_probe(44100, 330.0, [](size_t i) { return 0.3 + 2.0 * ((i / 5000) % 2); });
    const auto whole = limited(in, 44100);
    for (const size_t block : {size_t{1}, size_t{7}, size_t{129}, size_t{4096}})
        EXPECT_EQ(limited(in, block), whole) << "in blocks of " << block;
}

// Where the audio ends the look-ahead is short; nothing passes the ceiling.
TEST(LookaheadLimiter, APeakPastTheLookAheadIsStillHeldToTheCeiling) {
    const auto in = sine_with_probe(1000, 440.0, [](size_t) { return 3.0; });
    LookaheadLimiter limiter;
    std::vector<float> out(in.size());
    limiter.process(in.data(), 1000, 0, out.data());
    for (float x : out) EXPECT_LE(std::fabs(x), kCeiling);
}

}  // namespace
}  // namespace kelvo
