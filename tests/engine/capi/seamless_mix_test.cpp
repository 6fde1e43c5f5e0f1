// What a listener hears of a whole mix through the C interface: sustained
// tones pass every beat without a step, whichever stretcher carries them, and
// tracks recorded at different loudness play at one level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "click_mix.h"
#include "kelvo/kelvo.h"

namespace {

using kelvo_capi_test::Handle;
using kelvo_capi_test::pull_frames;

constexpr double kRate = KELVO_SAMPLE_RATE;
constexpr double kPi = 3.14159265358979323846;

// Two sines of `beats` beats at `bpm`, `level` each, rising over their first
// 50 ms and gone a beat before the last whole one, as a held chord would be.
std::vector<float> two_tones(double bpm, int beats, double low_hz, double high_hz, double level) {
    const double beat = 60.0 / bpm * kRate;
    const size_t frames = static_cast<size_t>(beats * beat + 0.1 * kRate);
    const double end = (beats - 1) * beat;
    std::vector<float> out(frames * 2, 0.0f);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i);
        const double envelope = std::clamp(std::min(t / (0.05 * kRate), (end - t) / (0.05 * kRate)), 0.0, 1.0);
        const double x =
            level * envelope * (std::sin(2.0 * kPi * low_hz * t / kRate) + std::sin(2.0 * kPi * high_hz * t / kRate));
        out[i * 2] = out[i * 2 + 1] = static_cast<float>(x);
    }
    return out;
}

std::string record(const std::string& path, double bpm, int mix_out_beat, double loudness_db) {
    return "{\"path\": \"" + path + "\", \"has_bpm\": true, \"bpm\": " + std::to_string(bpm) +
           ", \"analyser_version\": 2, \"camelot\": \"8A\", \"energy\": 5, \"mix_out_beat\": " +
           std::to_string(mix_out_beat) + ", \"loudness_db\": " + std::to_string(loudness_db) + "}";
}

struct Tones {
    std::string id;
    double bpm;
    double low_hz;
    double high_hz;
    double level;
    double loudness_db;
};

constexpr int kTrackBeats = 72;
constexpr int kMixOutBeat = 56;

// The whole mix; with `mix_now_at` > 0 the listener asks for the next track
// once that many frames were heard (nothing is buffered on the way).
std::vector<float> mix_of(int use_rubber_band, const std::vector<Tones>& tracks, bool match_loudness = true,
                          size_t mix_now_at = 0) {
    Handle p(kelvo_create(use_rubber_band), kelvo_destroy);
    std::vector<int> queue;
    for (const Tones& t : tracks) {
        const std::vector<float> audio = two_tones(t.bpm, kTrackBeats, t.low_hz, t.high_hz, t.level);
        const std::string features = record(t.id, t.bpm, kMixOutBeat, t.loudness_db);
        queue.push_back(kelvo_add_track(p.get(), t.id.c_str(), audio.data(), static_cast<int>(audio.size() / 2), 2,
                                        features.c_str(), t.bpm, 0.0, 0));
        EXPECT_GE(queue.back(), 0);
    }
    EXPECT_EQ(kelvo_set_loudness_matching(p.get(), match_loudness ? 1 : 0), 0);
    EXPECT_EQ(kelvo_set_queue(p.get(), queue.data(), static_cast<int>(queue.size())), 0);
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

// |x[i] - 2 x[i-1] + x[i-2]| of the left channel: tiny for a smooth tone,
// as large as the signal itself where its waveform jumps.
std::vector<double> second_difference(const std::vector<float>& mix) {
    std::vector<double> d(mix.size() / 2, 0.0);
    for (size_t i = 2; i < d.size(); ++i) d[i] = std::fabs(mix[i * 2] - 2.0 * mix[i * 2 - 2] + mix[i * 2 - 4]);
    return d;
}

class Joins : public ::testing::TestWithParam<int> {};

// 126 bpm, then 125 stretched to 126, then the first again: every beat of the
// mix, within 5 ms either side, against the mix's typical second difference.
// The worst step at a beat of the mix, in dB above its typical second
// difference, and where.
struct Step {
    double db = -1e9;
    size_t beat = 0;
};

Step worst_step_at_beats(const std::vector<float>& mix) {
    const std::vector<double> d = second_difference(mix);
    std::vector<double> sorted = d;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double typical = sorted[sorted.size() / 2];

    const double fpb = 60.0 / 126.0 * kRate;  // 21000 frames
    const size_t reach = static_cast<size_t>(0.005 * kRate);
    Step worst;
    for (size_t beat = 1; static_cast<double>(beat) * fpb + reach < static_cast<double>(d.size()); ++beat) {
        const size_t at = static_cast<size_t>(std::llround(beat * fpb));
        const double peak = *std::max_element(d.begin() + static_cast<std::ptrdiff_t>(at - reach),
                                              d.begin() + static_cast<std::ptrdiff_t>(at + reach));
        const double db = 20.0 * std::log10(peak / typical);
        if (db > worst.db) worst = {db, beat};
    }
    return worst;
}

TEST_P(Joins, NoBeatOfTheMixHasAStepInTheWaveform) {
    const std::vector<Tones> tracks = {{"a", 126, 220, 330, 0.2, -9}, {"b", 125, 247, 370, 0.2, -9}};
    const std::vector<float> mix = mix_of(GetParam(), {tracks[0], tracks[1], tracks[0]});
    ASSERT_GT(mix.size() / 2, static_cast<size_t>(150 * 21000)) << "three legs of tone";
    const Step worst = worst_step_at_beats(mix);
    EXPECT_LT(worst.db, 30.0) << "at beat " << worst.beat;
}

// Mix now, half a minute into b's stretched leg: the audio rendered anew from
// the next beat on meets what was heard up to it without a step.
TEST_P(Joins, MixNowStartsItsTransitionWithoutAStep) {
    const std::vector<Tones> tracks = {{"a", 126, 220, 330, 0.2, -9}, {"b", 125, 247, 370, 0.2, -9}};
    const size_t press = static_cast<size_t>((kMixOutBeat + 30) * 21000 + 7000);
    const std::vector<float> mix = mix_of(GetParam(), {tracks[0], tracks[1], tracks[0]}, true, press);
    ASSERT_GT(mix.size() / 2, press + 20 * 21000);
    const Step worst = worst_step_at_beats(mix);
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
    const size_t block = static_cast<size_t>(0.4 * kRate);
    // The transition's window starts on a's mix-out beat; b's leg then
    // runs from the window start. Mid-leg: beat 25 of a, and 30 beats into b.
    const size_t window = kMixOutBeat * fpb;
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
