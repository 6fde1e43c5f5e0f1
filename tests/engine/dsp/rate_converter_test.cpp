// The sample-rate converter's promises to its callers: the length a probe
// predicts, the same output however a decoder cuts its blocks, an untouched
// copy at equal rates, and a clear refusal of rates it cannot convert.
#include "kelvo/rate_converter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace kelvo {
namespace {

std::vector<float> noise(size_t frames, unsigned channels, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    std::vector<float> out(frames * channels);
    for (float& s : out) s = sample(rng);
    return out;
}

// The whole of `in` at the new rate, given to the converter `piece_frames` at a time.
std::vector<float> convert_in_pieces(const std::vector<float>& in, unsigned channels, double from, double to,
                                     size_t piece_frames) {
    RateConverter converter(from, to, channels);
    std::vector<float> out;
    const size_t frames = in.size() / channels;
    for (size_t at = 0; at < frames; at += piece_frames) {
        const size_t n = std::min(piece_frames, frames - at);
        EXPECT_TRUE(converter.push(in.data() + at * channels, n, out)) << converter.error();
    }
    EXPECT_TRUE(converter.finish(out)) << converter.error();
    return out;
}

TEST(RateConverter, GivesTheDurationAtTheNewRateHoweverTheInputIsCut) {
    struct Case {
        double from;
        double to;
        size_t frames;
    };
    const Case cases[] = {{48000, 44100, 96001},  {22050, 44100, 44100}, {96000, 44100, 12345},
                          {8000, 44100, 7999},    {44100, 48000, 30000}, {192000, 44100, 200000},
                          {48000, 44100, 1},      {11025, 44100, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + ", " + std::to_string(c.frames));
        const std::vector<float> in = noise(c.frames, 2, static_cast<unsigned>(c.frames));
        const int64_t expected = std::llround(static_cast<double>(c.frames) * c.to / c.from);
        EXPECT_EQ(converted_frames(static_cast<int64_t>(c.frames), c.from, c.to), expected);

        const std::vector<float> whole = convert_in_pieces(in, 2, c.from, c.to, c.frames);
        EXPECT_EQ(whole.size(), static_cast<size_t>(expected) * 2);
        // A decoder's blocks: odd sizes, one frame, and larger than the filter's.
        for (const size_t piece : {size_t{1}, size_t{997}, size_t{65536}}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(convert_in_pieces(in, 2, c.from, c.to, piece), whole);
        }
    }
}

TEST(RateConverter, EqualRatesCopyTheAudioUntouched) {
    const std::vector<float> in = noise(4410, 2, 7);
    EXPECT_EQ(convert_in_pieces(in, 2, 44100, 44100, 4410), in);
    EXPECT_EQ(convert_in_pieces(in, 2, 44100, 44100, 1000), in);
}

// Output lies where the input did: a click stays on its frame, so beats found
// in converted audio fall where they are in the file.
TEST(RateConverter, AClickStaysAtItsTimeAcrossTheConversion) {
    for (const double from : {22050.0, 48000.0, 96000.0}) {
        SCOPED_TRACE(from);
        std::vector<float> in(static_cast<size_t>(from), 0.0f);
        in[static_cast<size_t>(from / 4)] = 1.0f;
        const std::vector<float> click = convert_in_pieces(in, 1, from, 44100, in.size());
        const auto peak = std::max_element(click.begin(), click.end(),
                                           [](float a, float b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_NEAR(static_cast<double>(peak - click.begin()), 44100 / 4.0, 1.0);
    }
}

TEST(RateConverter, RatesAndChannelsItCannotConvertAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double from;
        double to;
        unsigned channels;
    };
    const Case cases[] = {{0, 44100, 2}, {-48000, 44100, 2}, {nan, 44100, 2}, {inf, 44100, 2},
                          {48000, 0, 2}, {48000, nan, 2},    {48000, 44100, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + ", " + std::to_string(c.channels));
        RateConverter converter(c.from, c.to, c.channels);
        EXPECT_FALSE(converter.error().empty());
        const std::vector<float> in = noise(100, 2, 1);
        std::vector<float> out;
        EXPECT_FALSE(converter.push(in.data(), 50, out));
        EXPECT_FALSE(converter.finish(out));
        EXPECT_TRUE(out.empty());
        EXPECT_NE(converter.error().find("sample-rate conversion"), std::string::npos) << converter.error();
    }
}

}  // namespace
}  // namespace kelvo
