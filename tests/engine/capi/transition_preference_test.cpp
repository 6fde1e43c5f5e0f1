// The listener's transition preference through the C interface: the kind
// asked of the planner, the outgoing track's beats before the window and the
// incoming track's after it. Tracks are told apart by where their clicks fall
// within the beat, and judged by where they land in the pulled audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "click_mix.h"
#include "kelvo/kelvo.h"
#include "state_record.h"
#include "tone_mix.h"

namespace {

using kelvo_capi_test::add_phased;
using kelvo_capi_test::click_onsets;
using kelvo_capi_test::clicks_between;
using kelvo_capi_test::first_click;
using kelvo_capi_test::Handle;
using kelvo_capi_test::kFpb;
using kelvo_capi_test::measured_record;
using kelvo_capi_test::pull_frames;
using kelvo_capi_test::queued;
using kelvo_capi_test::state_at;
using kelvo_capi_test::state_of;
using kelvo_capi_test::state_text;
using kelvo_capi_test::StateRecord;

constexpr double kPhaseA = 0.0;
constexpr double kPhaseB = 0.5;
constexpr double kPhaseC = 0.25;

// The beats from `first` on, `count` of them, where a click of the track
// `phase` late starts within 5 ms of its place: what a listener hears as that
// track's beat. A filter may delay an attack by a few frames; a treatment
// that bends time or stops the track moves it further or silences it.
size_t beats_heard(const std::vector<float>& mix, double phase, int first, int count) {
    constexpr long long kReach = KELVO_SAMPLE_RATE / 200;
    const std::vector<size_t> onsets = click_onsets(mix);
    size_t heard = 0;
    for (int b = first; b < first + count; ++b) {
        const long long place = static_cast<long long>(b * kFpb + phase * kFpb);
        heard += std::any_of(onsets.begin(), onsets.end(),
                             [&](size_t f) { return std::llabs(static_cast<long long>(f) - place) <= kReach; });
    }
    return heard;
}

// The frames of every beat of the mix from `first` to `last`, `phase` late.
std::vector<size_t> every_beat(int first, int last, double phase) {
    std::vector<size_t> frames;
    for (int b = first; b <= last; ++b) frames.push_back(b * kFpb + static_cast<size_t>(std::llround(phase * kFpb)));
    return frames;
}

// A preference as the caller hands it over; a null type is not set at all.
struct Preference {
    const char* type;
    int pre_beats;
    int post_beats;
};

void prefer(KelvoPlayer* p, const Preference& preference) {
    if (preference.type == nullptr) return;
    EXPECT_EQ(kelvo_set_transition_preference(p, preference.type, preference.pre_beats, preference.post_beats), 1);
}

// a (mixing out on its beat 16) into b, half a beat late; a's record is
// measured, b's only when `b_record` is given.
struct Pair {
    std::vector<float> mix;
    StateRecord end;
};

Pair pair_mix(const std::string& b_record, const Preference& preference) {
    const std::string a_record = measured_record("a", 16);
    Handle p = queued({[&](KelvoPlayer* q) { return add_phased(q, "a", 40, kPhaseA, a_record.c_str()); },
                       [&](KelvoPlayer* q) {
                           return add_phased(q, "b", 40, kPhaseB, b_record.empty() ? nullptr : b_record.c_str());
                       }},
                      false);
    prefer(p.get(), preference);
    EXPECT_EQ(kelvo_start(p.get()), 0);
    Pair pair;
    pair.mix = pull_frames(p.get(), SIZE_MAX, 4096);
    pair.end = state_of(p.get());
    return pair;
}

TEST(TransitionPreferenceKinds, TheKindAskedForIsTheKindPlayed) {
    const std::string measured_b = measured_record("b", 0);
    struct Case {
        const char* type;  // null: never set
        bool b_measured;
        const char* played;
        int window_beats;
        size_t a_beats_in_window;  // a's beats heard while b comes in
    };
    // Both measured at one tempo and key, the planner blends over eight beats;
    // a kind asked for has six. A pair that cannot be beat-matched downgrades
    // the kinds that need it to an echo.
    const Case cases[] = {
        {nullptr, true, "beatmatched", 8, 8},
        {"structure", true, "beatmatched", 8, 8},
        {"beatmatched", true, "beatmatched", 6, 6},
        {"lowend", true, "lowend", 6, 6},
        {"echo", true, "echo", 6, 6},
        {"chop", true, "chop", 6, 6},
        {"spinback", true, "spinback", 6, 0},
        {"brake", true, "brake", 6, 1},
        {"hardcut", true, "hardcut", 6, 0},
        {"purefade", true, "purefade", 6, 6},
        {nullptr, false, "purefade", 6, 6},
        {"structure", false, "purefade", 6, 6},
        {"beatmatched", false, "echo", 6, 6},
        {"lowend", false, "echo", 6, 6},
        {"hardcut", false, "hardcut", 6, 0},
    };
    const std::vector<float> planned = pair_mix(measured_b, {nullptr, 6, 6}).mix;
    for (const Case& c : cases) {
        const std::string what = std::string(c.type != nullptr ? c.type : "never set") +
                                 (c.b_measured ? ", measured pair" : ", b unmeasured");
        const Pair pair = pair_mix(c.b_measured ? measured_b : std::string(), {c.type, 6, 6});
        EXPECT_EQ(pair.end.transitions_rendered, 1) << what;
        EXPECT_EQ(pair.end.last_transition, c.played) << what;
        EXPECT_EQ(pair.end.last_window_beats, c.window_beats) << what;
        EXPECT_EQ(beats_heard(pair.mix, kPhaseA, 16, c.window_beats), c.a_beats_in_window) << what;
        EXPECT_EQ(first_click(pair.mix, kPhaseB), 16 * kFpb + kFpb / 2) << what << ": b enters on a's mix-out beat";
    }
    EXPECT_TRUE(pair_mix(measured_b, {"structure", 6, 6}).mix == planned)
        << "asking for the planner's choice is the same as asking nothing";
}

// A kind asked for while a plays plans a's part anew: without a mix-out beat
// the window ends on a's last whole beat, and an echo's window is six beats
// where the planner blends this pair over eight.
TEST(TransitionPreferenceKinds, AKindAskedForWhilePlayingPlansThePartAnew) {
    const std::string a_record = measured_record("a", 0);
    const std::string b_record = measured_record("b", 0);
    struct Case {
        const char* first;  // before the start; null: nothing
        const char* then;   // with a's first beats rendered
        int window_beat;
    };
    const Case cases[] = {{nullptr, "echo", 40 - 6}, {"echo", "structure", 40 - 8}, {"echo", "beatmatched", 40 - 6}};
    for (const Case& c : cases) {
        const std::string what = std::string(c.first != nullptr ? c.first : "nothing") + ", then " + c.then;
        Handle p = queued({[&](KelvoPlayer* q) { return add_phased(q, "a", 40, kPhaseA, a_record.c_str()); },
                           [&](KelvoPlayer* q) { return add_phased(q, "b", 40, kPhaseB, b_record.c_str()); }},
                          false);
        prefer(p.get(), {c.first, 6, 6});
        ASSERT_EQ(kelvo_start(p.get()), 0);
        std::vector<float> mix = pull_frames(p.get(), 4 * 1024);
        EXPECT_EQ(state_of(p.get()).transitions_rendered, 0) << what;
        prefer(p.get(), {c.then, 6, 6});
        const std::vector<float> rest = pull_frames(p.get(), SIZE_MAX, 4096);
        mix.insert(mix.end(), rest.begin(), rest.end());
        EXPECT_EQ(first_click(mix, kPhaseB), every_beat(c.window_beat, c.window_beat, kPhaseB)[0]) << what;
        EXPECT_EQ(clicks_between(mix, kPhaseA, 0, c.window_beat * kFpb + 1), every_beat(0, c.window_beat, kPhaseA))
            << what;
    }
}

// The mix of `adds`: with `pulled_first` 0 the preference is set before the
// start; otherwise that many frames are pulled first, in blocks of 1024 as a
// device would, so that the player renders only a little ahead of them.
// Without `tempo_follows` every track is stretched to the first one's tempo.
struct Heard {
    std::vector<float> mix;
    double rendered_beats_when_set = 0.0;  // at 120 bpm, from the state record
};

Heard mix_with(const std::vector<std::function<int(KelvoPlayer*)>>& adds, const Preference& preference,
               size_t pulled_first, bool tempo_follows = true) {
    Handle p = queued(adds, false);
    EXPECT_EQ(kelvo_set_tempo_follow(p.get(), tempo_follows ? 1 : 0), 1);
    Heard heard;
    if (pulled_first == 0) prefer(p.get(), preference);
    EXPECT_EQ(kelvo_start(p.get()), 0);
    if (pulled_first > 0) {
        heard.mix = pull_frames(p.get(), pulled_first);
        const double pulled_s = static_cast<double>(heard.mix.size() / 2) / KELVO_SAMPLE_RATE;
        heard.rendered_beats_when_set = (pulled_s + state_of(p.get()).buffered_ahead_sec) * 2.0;
        prefer(p.get(), preference);
    }
    const std::vector<float> rest = pull_frames(p.get(), SIZE_MAX, 4096);
    heard.mix.insert(heard.mix.end(), rest.begin(), rest.end());
    return heard;
}

// The window starts on the outgoing track's mix-out beat however long the
// lead-in before it: a larger pre_beats ends the leg earlier, and the lead-in
// carries the same stretch on, so no beat of a is lost or doubled at the join,
// wherever it now lies. Set while a plays, the leg is planned anew; where the
// render already passed the new leg end, the window still keeps its beat.
TEST(TransitionPreferenceBeats, TheWindowStaysOnTheMixOutBeatWhateverTheLeadIn) {
    const std::string a_record = measured_record("a", 40);
    const std::string b_record = measured_record("b", 0);
    const std::vector<std::function<int(KelvoPlayer*)>> adds = {
        [&](KelvoPlayer* p) { return add_phased(p, "a", 80, kPhaseA, a_record.c_str()); },
        [&](KelvoPlayer* p) { return add_phased(p, "b", 40, kPhaseB, b_record.c_str()); }};
    struct Case {
        int pre_beats;
        int post_beats;
        size_t pulled_first;       // 0: set before the start
        double rendered_at_least;  // beats of a rendered when set
        double rendered_at_most;
    };
    const Case cases[] = {
        {2, 6, 0, 0, 0},
        {32, 0, 0, 0, 0},
        {2, 6, 20 * 1024, 0, 40 - 2},
        {16, 32, 20 * 1024, 0, 40 - 16},
        {32, 6, 20 * 1024, 40 - 32, 40 - 6},        // the new leg end is rendered already
        {32, 6, 18 * kFpb + 5000, 40 - 6, 40 - 6},  // the transition is under way
    };
    for (const Case& c : cases) {
        const std::string what = "pre " + std::to_string(c.pre_beats) + ", post " + std::to_string(c.post_beats) +
                                 ", set after " + std::to_string(c.pulled_first) + " frames";
        const Heard heard = mix_with(adds, {"structure", c.pre_beats, c.post_beats}, c.pulled_first);
        const std::vector<float>& mix = heard.mix;
        if (c.pulled_first > 0) {
            // The record gives the audio ahead to a hundredth of a second.
            EXPECT_GE(heard.rendered_beats_when_set, c.rendered_at_least - 0.05) << what;
            EXPECT_LE(heard.rendered_beats_when_set, c.rendered_at_most + 0.05) << what;
        }
        EXPECT_EQ(clicks_between(mix, kPhaseA, 0, 40 * kFpb + 1), every_beat(0, 40, kPhaseA)) << what;
        EXPECT_EQ(clicks_between(mix, kPhaseB, 0, SIZE_MAX), every_beat(40, 79, kPhaseB)) << what;
        EXPECT_EQ(mix.size() / 2, 80 * kFpb) << what;
    }
}

// Where a track's part begins less than pre_beats before its mix-out beat, it
// plays its whole lead-in first: the window comes pre_beats after the part
// begins, and the part begins post_beats after the window that brought the
// track in. b enters on a's beat 36, mixes out on its beat 20, and its part
// begins after the eight beats of blend and post_beats more.
TEST(TransitionPreferenceBeats, ATrackTooShortForItsLeadInPlaysItWholeAndMixesOutLater) {
    const std::string a_record = measured_record("a", 36);
    const std::string b_record = measured_record("b", 20);
    const std::string c_record = measured_record("c", 0);
    const std::vector<std::function<int(KelvoPlayer*)>> adds = {
        [&](KelvoPlayer* p) { return add_phased(p, "a", 60, kPhaseA, a_record.c_str()); },
        [&](KelvoPlayer* p) { return add_phased(p, "b", 80, kPhaseB, b_record.c_str()); },
        [&](KelvoPlayer* p) { return add_phased(p, "c", 40, kPhaseC, c_record.c_str()); }};
    struct Case {
        int pre_beats;
        int post_beats;
        int b_window_beat;  // where c enters, in b's beats
    };
    const Case cases[] = {
        {6, 6, 20}, {2, 6, 20}, {16, 6, 30}, {6, 16, 30}, {32, 0, 40}, {2, 32, 42}, {32, 32, 72},
    };
    for (const Case& c : cases) {
        const std::string what = "pre " + std::to_string(c.pre_beats) + ", post " + std::to_string(c.post_beats);
        const std::vector<float> mix = mix_with(adds, {"structure", c.pre_beats, c.post_beats}, 0).mix;
        const int c_enters = 36 + c.b_window_beat;
        EXPECT_EQ(clicks_between(mix, kPhaseA, 0, 36 * kFpb + 1), every_beat(0, 36, kPhaseA)) << what;
        EXPECT_EQ(clicks_between(mix, kPhaseB, 0, (c_enters + 1) * kFpb), every_beat(36, c_enters, kPhaseB)) << what;
        EXPECT_EQ(first_click(mix, kPhaseC), every_beat(c_enters, c_enters, kPhaseC)[0]) << what;
        EXPECT_EQ(clicks_between(mix, kPhaseC, 0, SIZE_MAX), every_beat(c_enters, c_enters + 39, kPhaseC)) << what;
    }
}

// Unsynchronised, the incoming track is read at its own tempo through the
// window and post_beats more, and only then, with the tempo fixed, stretched
// to the master tempo: b's beats come 110 bpm apart for exactly post_beats
// after the window.
TEST(TransitionPreferenceBeats, AFadedTrackKeepsItsOwnTempoForPostBeatsAfterTheWindow) {
    const std::string a_record = measured_record("a", 16);
    const std::string b_record = measured_record("b", 0, 110);
    const double own_beat = 60.0 / 110.0 * KELVO_SAMPLE_RATE;
    for (const int post : {0, 6, 20, 32}) {
        const std::vector<float> mix =
            mix_with({[&](KelvoPlayer* p) { return add_phased(p, "a", 40, kPhaseA, a_record.c_str()); },
                      [&](KelvoPlayer* p) { return add_phased(p, "b", 80, 0.0, b_record.c_str(), 0, 110.0); }},
                     {"purefade", 6, post}, 0, false)
                .mix;
        // After the window only b sounds.
        std::vector<size_t> after_window;
        for (size_t f : click_onsets(mix))
            if (f >= (16 + 6) * kFpb) after_window.push_back(f);
        size_t own_tempo = 0;
        while (own_tempo + 1 < after_window.size() &&
               std::fabs(static_cast<double>(after_window[own_tempo + 1] - after_window[own_tempo]) - own_beat) <= 2.0)
            ++own_tempo;
        EXPECT_EQ(own_tempo, static_cast<size_t>(post)) << "beats at b's own tempo after the window";
        ASSERT_GT(after_window.size(), own_tempo + 10) << "post " << post;
        // Stretched, a click's attack is smeared by a few milliseconds either
        // way; ten beats on, the master tempo shows.
        const double stretched = static_cast<double>(after_window[own_tempo + 10] - after_window[own_tempo]) / 10.0;
        EXPECT_NEAR(stretched, static_cast<double>(kFpb), 0.005 * kFpb) << "post " << post;
    }
}

// Refused calls change nothing, not even in part: the mix is the one made
// without them, sample for sample. b has no record and its own tempo, so
// that a kind, a lead-in or a part after the window taken up by mistake would
// each be heard: a's window moves, b's own tempo lasts longer or shorter, or
// an echo sounds.
TEST(TransitionPreferenceArguments, RefusalsAnswerMinusOneAndLeaveTheMixAsItWas) {
    const std::string a_record = measured_record("a", 16);
    const std::vector<std::function<int(KelvoPlayer*)>> adds = {
        [&](KelvoPlayer* p) { return add_phased(p, "a", 40, kPhaseA, a_record.c_str()); },
        [&](KelvoPlayer* p) { return add_phased(p, "b", 60, kPhaseB, nullptr, 0, 110.0); }};
    struct Case {
        const char* what;
        bool no_player;
        const char* type;
        int pre_beats;
        int post_beats;
    };
    const Case cases[] = {
        {"no player", true, "echo", 20, 20},
        {"no type", false, nullptr, 20, 20},
        {"a name in capitals", false, "ECHO", 20, 20},
        {"an empty name", false, "", 20, 20},
        {"a name and a space", false, "echo ", 20, 20},
        {"no lead-in", false, "echo", 0, 20},
        {"a lead-in too short for a spinback", false, "echo", 1, 20},
        {"a negative lead-in", false, "echo", -1, 20},
        {"a lead-in too long", false, "echo", 33, 20},
        {"a negative part after", false, "echo", 20, -1},
        {"a part after too long", false, "echo", 20, 33},
        {"a lead-in too long for the planner's choice", false, "structure", 33, 20},
        {"a part after too long for the planner's choice", false, "structure", 20, 33},
    };
    const std::vector<float> untouched = mix_with(adds, {nullptr, 0, 0}, 0).mix;
    for (const Case& c : cases) {
        Handle player = queued(adds, false);
        KelvoPlayer* p = player.get();
        KelvoPlayer* target = c.no_player ? nullptr : p;
        const std::string before = state_text(p);
        EXPECT_EQ(kelvo_set_transition_preference(target, c.type, c.pre_beats, c.post_beats), -1) << c.what;
        EXPECT_EQ(state_text(p), before) << c.what;
        ASSERT_EQ(kelvo_start(p), 0);
        // Still in a's part, before its transition is begun.
        std::vector<float> mix = pull_frames(p, 4 * 1024);
        const std::string playing = state_text(p);
        EXPECT_EQ(kelvo_set_transition_preference(target, c.type, c.pre_beats, c.post_beats), -1) << c.what;
        EXPECT_EQ(state_text(p), playing) << c.what;
        const std::vector<float> rest = pull_frames(p, SIZE_MAX, 4096);
        mix.insert(mix.end(), rest.begin(), rest.end());
        EXPECT_TRUE(mix == untouched) << c.what;
    }
}

class TransitionPreferenceJoins : public ::testing::TestWithParam<int> {};

// Held chords at 126 bpm, then 125 stretched to 126, then the first again;
// twenty beats into the first the listener picks a kind and beat counts.
// Both transitions play it, and no beat of the mix steps more than the
// seamless mixes allow, though the legs now end and begin elsewhere. The
// kinds here keep both tracks on the beat grid, where every join lies.
TEST_P(TransitionPreferenceJoins, ChangedWhilePlayingTheNextTransitionsPlayItWithoutAStep) {
    using kelvo_capi_test::Tones;
    const Tones a{"a", 126, 220, 330, 0.2, -9};
    const Tones b{"b", 125, 247, 370, 0.2, -9};
    const Preference preferences[] = {{"beatmatched", 32, 12}, {"beatmatched", 2, 0}, {"brake", 16, 6}};
    constexpr size_t kFpb126 = 21000;
    for (const Preference& preference : preferences) {
        const std::string what = std::string(preference.type) + ", pre " + std::to_string(preference.pre_beats) +
                                 ", post " + std::to_string(preference.post_beats);
        Handle p = kelvo_capi_test::tone_player(GetParam(), {a, b, a});
        ASSERT_EQ(kelvo_start(p.get()), 0);
        std::vector<float> mix = pull_frames(p.get(), 20 * kFpb126);
        ASSERT_EQ(
            kelvo_set_transition_preference(p.get(), preference.type, preference.pre_beats, preference.post_beats), 1);
        const std::vector<float> rest = pull_frames(p.get(), SIZE_MAX, 4096);
        mix.insert(mix.end(), rest.begin(), rest.end());

        const size_t in_b = (kelvo_capi_test::kToneMixOutBeat + 20) * kFpb126;
        ASSERT_GT(mix.size() / 2, in_b + 60 * kFpb126) << what << ": three parts of tone";
        const StateRecord first = state_at(p.get(), in_b);
        EXPECT_EQ(first.current, "b") << what;
        EXPECT_EQ(first.transitions_rendered, 1) << what;
        EXPECT_EQ(first.last_transition, preference.type) << what;
        EXPECT_EQ(first.last_window_beats, 6) << what << ": the planner would blend this pair over eight";
        const StateRecord end = state_of(p.get());
        EXPECT_EQ(end.transitions_rendered, 2) << what;
        EXPECT_EQ(end.last_transition, preference.type) << what;
        const kelvo_capi_test::Step worst = kelvo_capi_test::worst_step_at_beats(mix, 126.0);
        EXPECT_LT(worst.db, 30.0) << what << ": at beat " << worst.beat;
    }
}

INSTANTIATE_TEST_SUITE_P(BothStretchers, TransitionPreferenceJoins, ::testing::Values(0, 1));

}  // namespace
