// Every kind of transition, forced through the C interface and rendered on
// held chords by both stretchers, joins its pieces without a click: around
// the transition no millisecond of the mix steps far above the material on
// either side of it. The scan finds a join wherever it lies, on the beat grid
// or off it (an unsynchronised track's stretch begins where its own tempo
// ends), and whatever causes it (a filter, an echo, a treatment, a seam).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "click_mix.h"
#include "kelvo/kelvo.h"
#include "state_record.h"
#include "tone_mix.h"

namespace {

using kelvo_capi_test::Handle;
using kelvo_capi_test::pull_frames;
using kelvo_capi_test::Tones;

constexpr size_t kFpb126 = 21000;  // the master tempo's frames per beat
constexpr int kPreBeats = 2;
constexpr int kPostBeats = 6;
// A click stands this far above the largest step of the material around it;
// crossfaded tones and an echo's repeats add a few dB at most.
constexpr double kClickDb = 12.0;

// Every kind a listener can ask for: those that blend or filter, and those
// that switch material at a beat (a chop's repeats, a spinback's reversal, a
// hard cut), whose switches are crossfades of a few milliseconds.
const char* const kKinds[] = {"beatmatched", "lowend", "echo", "brake", "purefade", "chop", "spinback", "hardcut"};
// No beat of the mix steps this far above the mix's typical second
// difference, as in the seamless mixes.
constexpr double kBeatStepDb = 30.0;

// The largest second difference of the left channel per millisecond.
std::vector<double> step_per_ms(const std::vector<float>& mix) {
    constexpr size_t kMs = KELVO_SAMPLE_RATE / 1000;
    const std::vector<double> d = kelvo_capi_test::second_difference(mix);
    std::vector<double> peaks(d.size() / kMs, 0.0);
    for (size_t i = 0; i < peaks.size() * kMs; ++i) peaks[i / kMs] = std::max(peaks[i / kMs], d[i]);
    return peaks;
}

struct Click {
    double db = -1e9;      // above the material around it
    double at_beat = 0.0;  // master beats after the window start
};

// The worst 3 ms between `from` and `to` (frames) against the largest step
// of the 50 ms before and after it, 10 ms apart from it.
Click worst_click(const std::vector<float>& mix, size_t window_start, size_t from, size_t to) {
    const std::vector<double> ms = step_per_ms(mix);
    constexpr size_t kMs = KELVO_SAMPLE_RATE / 1000;
    Click worst;
    for (size_t at = from / kMs; at < to / kMs && at + 61 < ms.size(); ++at) {
        const double core = std::max({ms[at - 1], ms[at], ms[at + 1]});
        double around = 0.0;
        for (size_t k = 11; k <= 60; ++k) around = std::max({around, ms[at - k], ms[at + k]});
        const double db = 20.0 * std::log10((core + 1e-12) / (around + 1e-12));
        if (db > worst.db) worst = {db, (static_cast<double>(at * kMs) - static_cast<double>(window_start)) / kFpb126};
    }
    return worst;
}

// Level in dB of the left channel over [from, from + frames), its mean taken
// out, so that a held sample counts as nothing heard.
double varying_level_db(const std::vector<float>& mix, size_t from, size_t frames) {
    double mean = 0.0;
    for (size_t i = from; i < from + frames; ++i) mean += mix[i * 2];
    mean /= static_cast<double>(frames);
    double sum = 0.0;
    for (size_t i = from; i < from + frames; ++i) sum += (mix[i * 2] - mean) * (mix[i * 2] - mean);
    return 10.0 * std::log10(sum / static_cast<double>(frames) + 1e-20);
}

struct Rendered {
    std::vector<float> mix;
    size_t window_start = 0;
    std::string played;
};

// a at 126 bpm into b at 125, `kind` forced; with `mix_now_at` > 0 the
// listener asks for b once that many frames were heard.
Rendered render(int use_rubber_band, const char* kind, size_t mix_now_at) {
    const Tones a{"a", 126, 220, 330, 0.2, -9};
    const Tones b{"b", 125, 247, 370, 0.2, -9};
    Handle p = kelvo_capi_test::tone_player(use_rubber_band, {a, b});
    EXPECT_EQ(kelvo_set_transition_preference(p.get(), kind, kPreBeats, kPostBeats), 1);
    EXPECT_EQ(kelvo_start(p.get()), 0);
    Rendered r;
    if (mix_now_at > 0) {
        r.mix = pull_frames(p.get(), mix_now_at, 4096);
        EXPECT_EQ(kelvo_request_early_transition_at(p.get(), static_cast<double>(r.mix.size() / 2)), 1);
    }
    const std::vector<float> rest = pull_frames(p.get(), SIZE_MAX, 4096);
    r.mix.insert(r.mix.end(), rest.begin(), rest.end());
    const kelvo_capi_test::StateRecord end = kelvo_capi_test::state_of(p.get());
    r.window_start = static_cast<size_t>(end.leg_start_frame);
    r.played = end.last_transition;
    return r;
}

struct Case {
    int use_rubber_band;
    const char* kind;
    size_t mix_now_at;  // 0: the planned transition on a's mix-out beat
};

std::string name_of(const Case& c) {
    return std::string(c.kind) + (c.use_rubber_band ? ", Rubber Band" : ", phase vocoder") +
           (c.mix_now_at > 0 ? ", mix now" : "");
}

// From two beats before the window to four after b's own tempo gives way to
// the master's, the echo's tail and the new stretch's start included.
void expect_clean_joins(const Case& c) {
    const Rendered r = render(c.use_rubber_band, c.kind, c.mix_now_at);
    const std::string what = name_of(c);
    ASSERT_EQ(r.played, c.kind) << what;
    const size_t own_part = 6 * kFpb126 + kPostBeats * 21168;
    ASSERT_GT(r.mix.size() / 2, r.window_start + own_part + 8 * kFpb126) << what;
    const Click worst =
        worst_click(r.mix, r.window_start, r.window_start - 2 * kFpb126, r.window_start + own_part + 4 * kFpb126);
    const kelvo_capi_test::Step at_beats = kelvo_capi_test::worst_step_at_beats(r.mix, 126.0);
    std::printf(
        "  %-34s worst step %6.1f dB above its surroundings, %5.2f beats after the window start;"
        " worst beat %6.1f dB above the mix's own\n",
        what.c_str(), worst.db, worst.at_beat, at_beats.db);
    EXPECT_LT(worst.db, kClickDb) << what << ", " << worst.at_beat << " beats after the window start";
    EXPECT_LT(at_beats.db, kBeatStepDb) << what << ", at beat " << at_beats.beat;
}

// The window's first beat carries the outgoing track at about the level
// before it: not a held sample, not silence.
void expect_outgoing_heard(const Case& c) {
    const Rendered r = render(c.use_rubber_band, c.kind, c.mix_now_at);
    const std::string what = name_of(c);
    ASSERT_EQ(r.played, c.kind) << what;
    const double before = varying_level_db(r.mix, r.window_start - kFpb126, kFpb126);
    EXPECT_GT(varying_level_db(r.mix, r.window_start, kFpb126), before - 6.0) << what;
}

class TransitionJoins : public ::testing::TestWithParam<int> {};

TEST_P(TransitionJoins, EveryKindJoinsWithoutAClick) {
    for (const char* kind : kKinds) expect_clean_joins({GetParam(), kind, 0});
}

// Mix now, in the middle of a beat well before a's mix-out beat: the kinds
// that work on the beats before the window still have them to work on.
TEST_P(TransitionJoins, EveryKindAskedForByMixNowJoinsWithoutAClick) {
    for (const char* kind : kKinds) expect_clean_joins({GetParam(), kind, 30 * kFpb126 + 7000});
}

// Mix now gives no lead-in; a chop and a spinback play from the beats before
// their window, and get two.
TEST_P(TransitionJoins, AChopOrSpinbackAskedForByMixNowPlaysTheOutgoingTrack) {
    for (const char* kind : {"chop", "spinback"}) expect_outgoing_heard({GetParam(), kind, 30 * kFpb126 + 7000});
}

INSTANTIATE_TEST_SUITE_P(BothStretchers, TransitionJoins, ::testing::Values(0, 1));

}  // namespace
