// What a listener hears of a whole mix through the C interface: sustained
// tones pass every beat without a step, whichever stretcher carries them, and
// tracks recorded at different loudness play at one level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "click_mix.h"
#include "kelvo/engine_rate.h"
#include "kelvo/kelvo.h"
#include "tone_mix.h"

namespace {

using kelvo_capi_test::Handle;
using kelvo_capi_test::pull_frames;

using kelvo_capi_test::kToneMixOutBeat;
using kelvo_capi_test::Step;
using kelvo_capi_test::Tones;
using kelvo_capi_test::worst_step_at_beats;

// The whole mix; with `mix_now_at` > 0 the listener asks for the next track
// once that many frames were heard (nothing is buffered on the way).
std::vector<float> mix_of(int use_rubber_band, const std::vector<Tones>& tracks, bool match_loudness = true,
                          size_t mix_now_at = 0) {
    Handle p = kelvo_capi_test::tone_player(use_rubber_band, tracks, match_loudness);
    EXPECT_EQ(kelvo_start(p.get()), 0);
    std::vector<float> mix;
    if (mix_now_at > 0) {
        mix = pull_frames(p.get(), mix_now_at, 4096);
        EXPECT_EQ(kelvo_request_early_transition_at(p.get(), static_cast<double>(mix.size() / 2)), 1);
    }
    const std::vector<float> rest = pull_frames(p.get(), SIZE_MAX, 4096);
    mix.insert(mix.end(), rest.begin(), rest.end());
    EXPECT_EQ(kelvo_finished(p.get()), 1);
    EXPECT_EQ(kelvo_set_loudness_matching(p.get(), 1), -1) << "a level cannot change mid-mix";
    return mix;
}

class Joins : public ::testing::TestWithParam<int> {};

// 126 bpm, then 125 stretched to 126, then the first again.
TEST_P(Joins, NoBeatOfTheMixHasAStepInTheWaveform) {
    const std::vector<Tones> tracks = {{"a", 126, 220, 330, 0.2, -9}, {"b", 125, 247, 370, 0.2, -9}};
    const std::vector<float> mix = mix_of(GetParam(), {tracks[0], tracks[1], tracks[0]});
    ASSERT_GT(mix.size() / 2, static_cast<size_t>(150 * 21000)) << "three legs of tone";
    const Step worst = worst_step_at_beats(mix, 126.0);
    EXPECT_LT(worst.db, 30.0) << "at beat " << worst.beat;
}

// Mix now, half a minute into b's stretched leg: the audio rendered anew from
// the next beat on meets what was heard up to it without a step.
TEST_P(Joins, MixNowStartsItsTransitionWithoutAStep) {
    const std::vector<Tones> tracks = {{"a", 126, 220, 330, 0.2, -9}, {"b", 125, 247, 370, 0.2, -9}};
    const size_t press = static_cast<size_t>((kToneMixOutBeat + 30) * 21000 + 7000);
    const std::vector<float> mix = mix_of(GetParam(), {tracks[0], tracks[1], tracks[0]}, true, press);
    ASSERT_GT(mix.size() / 2, press + 20 * 21000);
    const Step worst = worst_step_at_beats(mix, 126.0);
    EXPECT_LT(worst.db, 30.0) << "at beat " << worst.beat;
}

INSTANTIATE_TEST_SUITE_P(BothStretchers, Joins, ::testing::Values(0, 1));

// Level in dB of the left channel's RMS over [from, from + frames).
double level_db(const std::vector<float>& mix, size_t from, size_t frames) {
    double sum = 0.0;
    for (size_t i = from; i < from + frames; ++i) sum += static_cast<double>(mix[i * 2]) * mix[i * 2];
    return 10.0 * std::log10(sum / static_cast<double>(frames) + 1e-20);
}

// Track b is 8 dB quieter than a, and its record says so.
TEST(LoudnessMatching, TracksPlayAtOneLevelWithoutAStepThroughTheTransition) {
    const std::vector<Tones> tracks = {{"a", 120, 220, 330, 0.2, -9},
                                       {"b", 120, 247, 370, 0.2 * std::pow(10.0, -0.4), -17}};
    const size_t fpb = KELVO_SAMPLE_RATE / 2;
    const size_t block = static_cast<size_t>(0.4 * kelvo::kEngineRate);
    // The transition's window starts on a's mix-out beat; b's leg then
    // runs from the window start. Mid-leg: beat 25 of a, and 30 beats into b.
    const size_t window = kToneMixOutBeat * fpb;
    for (const bool matched : {true, false}) {
        const std::vector<float> mix = mix_of(0, tracks, matched);
        ASSERT_GT(mix.size() / 2, window + 40 * fpb);
        const double a_level = level_db(mix, 25 * fpb, block);
        const double b_level = level_db(mix, window + 30 * fpb, block);
        if (!matched) {
            EXPECT_NEAR(a_level - b_level, 8.0, 0.5) << "switched off, each track keeps its own level";
            continue;
        }
        EXPECT_NEAR(a_level, b_level, 1.0);
        for (size_t from = window - 4 * fpb; from + 2 * block < window + 12 * fpb; from += block) {
            const double step = level_db(mix, from + block, block) - level_db(mix, from, block);
            EXPECT_LT(std::fabs(step), 1.0) << "from frame " << from;
        }
    }
}

}  // namespace
