// Requests and the state record at the frame the listener hears, which lags
// the player's read position by what the caller still buffers (the
// application's ring holds 8 s). Tracks are told apart by where their clicks
// fall within the beat, and judged by where they land in the pulled audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "click_mix.h"
#include "engine/synthetic_tracks.h"
#include "kelvo/kelvo.h"
#include "state_record.h"

namespace {

using kelvo_capi_test::add_phased;
using kelvo_capi_test::click_onsets;
using kelvo_capi_test::clicks_between;
using kelvo_capi_test::first_click;
using kelvo_capi_test::Handle;
using kelvo_capi_test::kFpb;
using kelvo_capi_test::kUntouched;
using kelvo_capi_test::measured_record;
using kelvo_capi_test::new_player;
using kelvo_capi_test::pull_frames;
using kelvo_capi_test::queued;
using kelvo_capi_test::state_at;
using kelvo_capi_test::state_of;
using kelvo_capi_test::state_text;
using kelvo_capi_test::state_text_at;
using kelvo_capi_test::StateRecord;

// Eight seconds are 16 beats at 120 bpm, the distance that the beat arithmetic in these tests
// relies on.
constexpr size_t kRing = 8 * KELVO_SAMPLE_RATE;  // what the application holds between player and device
// Phases are fractions of a beat. The three lie at least a quarter of a beat apart, far more than
// the two frames has_phase allows, so a click can be given to one track.
constexpr double kPhaseA = 0.0;
constexpr double kPhaseB = 0.5;
constexpr double kPhaseC = 0.25;

// a (on the beat) then b (half a beat late), neither with a record: a pure
// fade of six beats that copies both tracks unstretched.
Handle a_then_b(int a_beats, int b_beats) {
    // The fade overlaps the two tracks, so 40 and 40 beats give a window from beat 34 to beat 40
    // and a mix of 34 + 40 = 74 beats. The beat counts are captured by value.
    return queued({[=](KelvoPlayer* p) { return add_phased(p, "a", a_beats, kPhaseA); },
                   [=](KelvoPlayer* p) { return add_phased(p, "b", b_beats, kPhaseB); }});
}

// Counts frames, not samples. A frame is silent when both channels stay below 1e-3, and one louder
// frame starts the run again from zero.
size_t longest_silence(const std::vector<float>& mix) {
    size_t longest = 0, run = 0;
    for (size_t i = 0; i + 1 < mix.size(); i += 2) {
        run = std::fabs(mix[i]) < 1e-3f && std::fabs(mix[i + 1]) < 1e-3f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// What the listener hears when the caller flushes its buffer at `heard` and
// plays on from what the player hands out next.
std::vector<float> heard_mix(const std::vector<float>& before, size_t heard, const std::vector<float>& after) {
    // The frames of `before` from `heard` on are dropped, as they were still in the caller's
    // buffer when it was flushed. `before` must start at frame 0 of the mix and reach at least to
    // `heard`.
    std::vector<float> mix(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(heard * 2));
    mix.insert(mix.end(), after.begin(), after.end());
    return mix;
}

// Whether `after`, pulled from `heard` on, repeats `before` exactly up to `cut`.
bool continues_unchanged(const std::vector<float>& before, size_t heard, const std::vector<float>& after, size_t cut) {
    // `before` is indexed from the start of the mix and `after` from `heard`, hence the offset on
    // one side only. The cut must not lie before `heard`, or the unsigned difference wraps around.
    // With both on the same beat nothing is left to compare and the answer is true.
    const size_t n = (cut - heard) * 2;
    // The lengths are tested first, so that a short vector answers false instead of being read
    // past its end. The comparison is exact, so audio rendered again with the slightest difference
    // fails.
    return after.size() >= n && before.size() >= cut * 2 &&
           std::equal(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(n),
                      before.begin() + static_cast<std::ptrdiff_t>(heard * 2));
}

// Rounds up to a whole beat and leaves a frame already on a beat where it is: 20.3 beats become
// 21, and 20 stay 20. This holds because the mix runs at 120 bpm from frame 0.
size_t beat_at_or_after(size_t frame) { return (frame + kFpb - 1) / kFpb * kFpb; }

TEST(HeardFrameArguments, InvalidFramesAndHandlesAnswerMinusOneAndChangeNothing) {
    Handle player = a_then_b(40, 40);
    KelvoPlayer* p = player.get();
    // Pulls come in whole blocks of 1024, so a little more than a second may come out. The read
    // position is therefore taken from what was delivered, not from what was asked for.
    const double read = static_cast<double>(pull_frames(p, KELVO_SAMPLE_RATE).size() / 2);
    std::string buf(64, '#');
    // The fractions matter because a plain conversion to an integer would turn -0.5 and 0.5 into
    // 0, a valid frame. read + 1.0 is the nearest whole frame not yet handed out, and the huge
    // values do not fit an integer type.
    const double bad_frames[] = {NAN, INFINITY, -INFINITY, -1.0, -0.5, 0.5, read - 0.5, read + 1.0, 1e300, DBL_MAX};

    struct Case {
        std::string what;
        std::function<int()> call;
    };
    std::vector<Case> cases = {
        {"early, null handle", [] { return kelvo_request_early_transition_at(nullptr, 0.0); }},
        {"skip, null handle", [] { return kelvo_skip_to_next_at(nullptr, 0.0); }},
        {"state, null handle", [&] { return kelvo_state_json_at(nullptr, 0.0, &buf[0], 64); }},
        {"state, null buffer", [&] { return kelvo_state_json_at(p, 0.0, nullptr, 1600); }},
        {"state, size 0", [&] { return kelvo_state_json_at(p, 0.0, &buf[0], 0); }},
        {"state, negative size", [&] { return kelvo_state_json_at(p, 0.0, &buf[0], -1); }},
        {"state, too small for any record", [&] { return kelvo_state_json_at(p, 0.0, &buf[0], 64); }},
    };
    for (double f : bad_frames) {
        const std::string frame = std::to_string(f);
        // The calls run after this loop has ended, so the handle and the frame are captured by
        // value.
        cases.push_back({"early at " + frame, [=] { return kelvo_request_early_transition_at(p, f); }});
        cases.push_back({"skip at " + frame, [=] { return kelvo_skip_to_next_at(p, f); }});
        // The buffer alone is captured by reference, so that a write by the call reaches the
        // string checked below.
        cases.push_back({"state at " + frame, [=, &buf] { return kelvo_state_json_at(p, f, &buf[0], 64); }});
    }
    const std::string before = state_text(p);
    ASSERT_FALSE(before.empty());
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(state_text(p), before) << c.what;
        EXPECT_EQ(buf, std::string(64, '#')) << c.what;
    }
    // The upper limit is inclusive. A caller that holds nothing back hears exactly the frame at
    // which the player reads next.
    EXPECT_FALSE(state_text_at(p, read).empty()) << "the read position itself may be heard";
}

TEST(HeardFrameArguments, TheBufferMustHoldTheRecordAndItsNul) {
    Handle player = a_then_b(40, 40);
    const size_t read = pull_frames(player.get(), KELVO_SAMPLE_RATE).size() / 2;
    // One beat behind the read position, so the record is made for an earlier moment and not for
    // the position the plain call describes.
    const double heard = static_cast<double>(read - kFpb);
    const std::string record = state_text_at(player.get(), heard);
    const int length = static_cast<int>(record.size());
    ASSERT_GT(length, 0);

    std::string exact(static_cast<size_t>(length), '#');
    EXPECT_EQ(kelvo_state_json_at(player.get(), heard, &exact[0], length), -1);
    EXPECT_EQ(exact, std::string(static_cast<size_t>(length), '#')) << "left untouched";

    std::string roomy(static_cast<size_t>(length) + 2, '#');
    EXPECT_EQ(kelvo_state_json_at(player.get(), heard, &roomy[0], length + 1), length);
    EXPECT_EQ(roomy.substr(0, static_cast<size_t>(length)), record);
    EXPECT_EQ(roomy[static_cast<size_t>(length)], '\0');
    EXPECT_EQ(roomy[static_cast<size_t>(length) + 1], '#') << "nothing beyond the size given";
}

TEST(HeardFrameArguments, BeforeStartAndAfterTheLastFrameRequestsAreRefused) {
    Handle unstarted = new_player();
    ASSERT_EQ(add_phased(unstarted.get(), "a", 40, kPhaseA), 0);
    ASSERT_EQ(add_phased(unstarted.get(), "b", 40, kPhaseB), 1);
    const int queue[] = {0, 1};
    ASSERT_EQ(kelvo_set_queue(unstarted.get(), queue, 2), 0);
    EXPECT_EQ(kelvo_request_early_transition_at(unstarted.get(), 0.0), 0);
    EXPECT_EQ(kelvo_skip_to_next_at(unstarted.get(), 0.0), 0);
    // Frame 0 is valid before the start and the requests above answer 0, as there is nothing to
    // act on. Frame 1 lies beyond the read position of 0, which makes it a bad argument and gives
    // -1.
    EXPECT_EQ(kelvo_skip_to_next_at(unstarted.get(), 1.0), -1) << "nothing pulled, nothing heard";
    EXPECT_EQ(state_text_at(unstarted.get(), 0.0), state_text(unstarted.get()));

    Handle done = a_then_b(40, 20);
    const size_t end = pull_frames(done.get(), SIZE_MAX, 4096).size() / 2;
    ASSERT_EQ(kelvo_finished(done.get()), 1);
    const std::string before = state_text(done.get());
    EXPECT_EQ(kelvo_request_early_transition_at(done.get(), static_cast<double>(end)), 0);
    EXPECT_EQ(kelvo_skip_to_next_at(done.get(), static_cast<double>(end)), 0);
    // The mix is 34 + 20 = 54 beats long, so one beat before its end b plays alone and has no
    // successor.
    EXPECT_EQ(kelvo_skip_to_next_at(done.get(), static_cast<double>(end - kFpb)), 0) << "b, the last track, is heard";
    EXPECT_EQ(state_text(done.get()), before);
    EXPECT_TRUE(state_at(done.get(), end).finished);
    // The record counts as finished when the heard frame equals the length of the mix, not one
    // frame earlier, however long ago the player itself had finished.
    EXPECT_FALSE(state_at(done.get(), end - 1).finished) << "one frame is still to be heard";
}

// Where the read position lies past every transition window rendered so far,
// the heard record and the render record describe the same moment.
TEST(HeardFrameRecord, AtTheReadPositionItMatchesTheRecordWhereBothMeanTheSame) {
    Handle unstarted = new_player();
    ASSERT_EQ(add_phased(unstarted.get(), "a", 40, kPhaseA), 0);
    const int queue[] = {0};
    ASSERT_EQ(kelvo_set_queue(unstarted.get(), queue, 1), 0);
    EXPECT_EQ(state_text_at(unstarted.get(), 0.0), state_text(unstarted.get()));

    Handle player = a_then_b(40, 40);
    KelvoPlayer* p = player.get();
    EXPECT_EQ(state_text_at(p, 0.0), state_text(p)) << "started, nothing pulled";
    size_t read = 0;
    int compared_in_a = 0, compared_in_b = 0;
    for (;;) {
        const size_t n = pull_frames(p, 1024).size() / 2;
        if (n == 0) break;
        read += n;
        const StateRecord old = state_of(p);
        const StateRecord at = state_at(p, read);
        EXPECT_EQ(at.queue_len, old.queue_len);
        // This and the other fields compared before the skip below do not depend on which track is
        // heard, so they must agree in every round.
        EXPECT_EQ(at.buffered_ahead_sec, old.buffered_ahead_sec) << "both count from the read position";
        EXPECT_EQ(at.max_pull_ms, old.max_pull_ms);
        EXPECT_EQ(at.master_bpm, old.master_bpm);
        // From the moment the transition is rendered, the plain record names b, while the heard
        // record stays with a until the window has passed. Those rounds are skipped: b's leg
        // starts at beat 34 and its window takes 6, so comparing resumes at beat 40.
        if (old.leg_start_frame + old.last_window_beats * kFpb > read) continue;
        (old.current == "a" ? compared_in_a : compared_in_b)++;
        EXPECT_EQ(at.current, old.current) << "at " << read;
        EXPECT_EQ(at.next, old.next) << "at " << read;
        EXPECT_EQ(at.queue_pos, old.queue_pos) << "at " << read;
        EXPECT_EQ(at.transitions_rendered, old.transitions_rendered) << "at " << read;
        EXPECT_EQ(at.last_transition, old.last_transition) << "at " << read;
        EXPECT_EQ(at.last_window_beats, old.last_window_beats) << "at " << read;
        EXPECT_EQ(at.leg_start_frame, old.leg_start_frame) << "at " << read;
        EXPECT_EQ(at.leg_start_beat, old.leg_start_beat) << "at " << read;
    }
    // The skip above could leave out one track altogether, and the comparisons would then pass
    // without having covered it.
    EXPECT_GT(compared_in_a, 0);
    EXPECT_GT(compared_in_b, 0);
    EXPECT_EQ(state_text_at(p, static_cast<double>(read)), state_text(p)) << "the end: all of it heard";
}

TEST(HeardFrameRecord, NamesTheTrackHeardAndFinishesWithTheLastFrameHeard) {
    Handle player = a_then_b(40, 20);
    KelvoPlayer* p = player.get();
    struct Moment {
        size_t heard;
        StateRecord at;
        // Built by the test from its own frame counts as the figure that buffered_ahead_sec has to
        // match.
        double rendered_ahead_sec;  // of the heard frame
    };
    std::vector<Moment> moments;
    size_t read = 0, window_start = 0, window_end = 0;
    int b_rendered_while_a_heard = 0, finished_while_playing = 0;
    for (;;) {
        const size_t n = pull_frames(p, 1024).size() / 2;
        if (n == 0) break;
        read += n;
        // Until the ring has filled, the listener is still at frame 0. The test also keeps the
        // unsigned subtraction from wrapping.
        const size_t heard = read > kRing ? read - kRing : 0;
        const StateRecord old = state_of(p);
        const StateRecord at = state_at(p, heard);
        // The window is noted once, when b first shows up in the plain record; a window_end of 0
        // stands for not seen yet. With these lengths it runs from beat 34 to beat 40.
        if (old.current == "b" && window_end == 0) {
            window_start = static_cast<size_t>(old.leg_start_frame);
            window_end = window_start + static_cast<size_t>(old.last_window_beats) * kFpb;
        }
        if (old.current == "b" && at.current == "a") ++b_rendered_while_a_heard;
        if (old.finished && !at.finished) ++finished_while_playing;
        // The plain record counts its lead from the read position, so the stretch between the
        // heard frame and the read position is added to it.
        moments.push_back({heard, at, old.buffered_ahead_sec + static_cast<double>(read - heard) / KELVO_SAMPLE_RATE});
    }
    ASSERT_GT(window_end, 0u);
    EXPECT_GT(b_rendered_while_a_heard, 0) << "b is rendered long before it is heard";
    EXPECT_GT(finished_while_playing, 0) << "the end is rendered long before it is heard";
    // The caller's ring drains to the end.
    for (size_t heard = read > kRing ? read - kRing : 0;; heard = std::min(heard + 1024, read)) {
        // The player has rendered everything by now, so what lies ahead of the listener is just
        // what is left in the ring.
        moments.push_back({heard, state_at(p, heard), static_cast<double>(read - heard) / KELVO_SAMPLE_RATE});
        // Leaving here rather than in the loop condition lets the moment at the very end be
        // recorded too.
        if (heard == read) break;
    }
    // The moments are judged after the run because the window's place is known only once b has
    // been rendered, and by then many of them have been taken.
    for (const Moment& m : moments) {
        // The fields change at two different points. From beat 34 the transition counts as
        // rendered, but the record goes on naming a as current, with b next and a leg that starts
        // at 0, until beat 40. A heard frame at beat 36 thus gives a, b and a count of 1.
        EXPECT_EQ(m.at.current, m.heard < window_end ? "a" : "b") << "heard " << m.heard;
        EXPECT_EQ(m.at.next, m.heard < window_end ? "b" : "") << "heard " << m.heard;
        EXPECT_EQ(m.at.transitions_rendered, m.heard < window_start ? 0 : 1) << "heard " << m.heard;
        EXPECT_EQ(m.at.leg_start_frame, m.heard < window_end ? 0 : window_start) << "heard " << m.heard;
        EXPECT_NEAR(m.at.buffered_ahead_sec, m.rendered_ahead_sec, 0.011) << "heard " << m.heard;
        EXPECT_EQ(m.at.finished, m.heard == read) << "heard " << m.heard;
    }
}

TEST(HeardFrameEarlyTransition, BeginsAtTheFirstBeatAtOrAfterTheHeardFrame) {
    // On beat 20, three tenths of a beat after it, and one frame before beat 21. The cut comes to
    // beat 20, 21 and 21.
    const size_t heard_frames[] = {20 * kFpb, 20 * kFpb + kFpb * 3 / 10, 21 * kFpb - 1};
    for (size_t heard : heard_frames) {
        // With 80 beats of a the planned window would open at beat 74, far behind what is pulled
        // here, so a click of b in this audio can come only from the request.
        Handle player = a_then_b(80, 40);
        KelvoPlayer* p = player.get();
        const std::vector<float> before = pull_frames(p, heard + kRing);
        ASSERT_EQ(kelvo_request_early_transition_at(p, static_cast<double>(heard)), 1) << heard;
        const std::vector<float> after = pull_frames(p, 20 * kFpb);
        const size_t cut = beat_at_or_after(heard);

        EXPECT_TRUE(continues_unchanged(before, heard, after, cut)) << heard << ": the audio up to the beat";
        const std::vector<float> mix = heard_mix(before, heard, after);
        std::vector<size_t> every_beat;
        for (size_t f = 0; f <= cut; f += kFpb) every_beat.push_back(f);
        // The upper end is exclusive, so cut + 1 takes in a's click on the cut itself. A beat lost
        // or doubled where the old and the new audio meet would change the list.
        EXPECT_EQ(clicks_between(mix, kPhaseA, 0, cut + 1), every_beat) << heard << ": a's beats, none lost or twice";
        EXPECT_EQ(first_click(mix, kPhaseB), cut + kFpb / 2) << heard << ": b enters on the beat, with no lead-in";
        EXPECT_EQ(state_at(p, heard).current, "a") << heard;
        EXPECT_EQ(state_at(p, cut - 1).transitions_rendered, 0) << heard;
        EXPECT_EQ(state_at(p, cut).transitions_rendered, 1) << heard << ": the window begins at the beat";
    }
}

TEST(HeardFrameSkip, GoesToTheTrackAfterTheOneHeardNotAfterTheOneRendered) {
    Handle player = queued({[](KelvoPlayer* p) { return add_phased(p, "a", 40, kPhaseA); },
                            [](KelvoPlayer* p) { return add_phased(p, "b", 40, kPhaseB); },
                            [](KelvoPlayer* p) { return add_phased(p, "c", 40, kPhaseC); }});
    KelvoPlayer* p = player.get();
    // The listener is at beat 14 1/3 and the read position 16 beats on, past beat 30. That is
    // still before the window at beat 34, yet the player has rendered into b, so the two positions
    // name different tracks.
    const size_t heard = 14 * kFpb + kFpb / 3;
    const std::vector<float> before = pull_frames(p, heard + kRing);
    ASSERT_EQ(state_of(p).current, "b") << "a -> b is rendered ahead";
    ASSERT_EQ(state_at(p, heard).current, "a");

    ASSERT_EQ(kelvo_skip_to_next_at(p, static_cast<double>(heard)), 1);
    const std::vector<float> after = pull_frames(p, 60 * kFpb);
    const size_t cut = beat_at_or_after(heard);
    EXPECT_TRUE(continues_unchanged(before, heard, after, cut)) << "the audio up to the beat";

    const std::vector<float> mix = heard_mix(before, heard, after);
    // The cut is beat 15 and the window opens at beat 17, which puts b's first click at beat 17.5.
    const size_t window = cut + 2 * kFpb;  // two beats of a lead in
    EXPECT_EQ(first_click(mix, kPhaseB), window + kFpb / 2) << "b comes next";
    const size_t first_c = first_click(mix, kPhaseC);
    // first_click answers SIZE_MAX when it finds nothing, and that would pass the comparison
    // below, so it is ruled out first.
    ASSERT_NE(first_c, SIZE_MAX) << "c follows b";
    EXPECT_GT(first_c, window + 30 * kFpb) << "after b has played its leg";
    const StateRecord in_b = state_at(p, window + 10 * kFpb);
    EXPECT_EQ(in_b.current, "b");
    EXPECT_EQ(in_b.next, "c");
    // The leg start is counted from the beginning of the mix, not from the frame at which the
    // caller flushed its buffer.
    EXPECT_EQ(in_b.leg_start_frame, window) << "frame numbering goes on";
}

// A refused request must not cost the listener a frame: the caller keeps its
// buffer and pulls on, and hears what it would have heard without it.
TEST(HeardFrameRefusals, LeaveThePulledAudioAsWithoutTheRequest) {
    Handle reference = a_then_b(40, 40);
    const std::vector<float> whole = pull_frames(reference.get(), SIZE_MAX, 4096);

    struct Case {
        const char* what;
        // Both requests have the same signature, so a plain function pointer covers them.
        int (*request)(KelvoPlayer*, double);
    };
    const Case cases[] = {{"skip", kelvo_skip_to_next_at}, {"early transition", kelvo_request_early_transition_at}};
    for (const Case& c : cases) {
        Handle player = a_then_b(40, 40);
        KelvoPlayer* p = player.get();
        std::vector<float> mix = pull_frames(p, 66 * kFpb, 4096);
        // About 66 beats are pulled and 16 are held back, so the listener is near beat 50. The
        // window closed at beat 40, which leaves b alone with no track after it.
        const size_t heard = mix.size() / 2 - kRing;
        ASSERT_EQ(state_at(p, heard).current, "b") << c.what << ": the last track is heard";
        const std::string before = state_text(p);
        EXPECT_EQ(c.request(p, static_cast<double>(heard)), 0) << c.what;
        EXPECT_EQ(state_text(p), before) << c.what;
        const std::vector<float> rest = pull_frames(p, SIZE_MAX, 4096);
        // Nothing is flushed: the new audio goes on from the read position, right behind what was
        // pulled before the request.
        mix.insert(mix.end(), rest.begin(), rest.end());
        EXPECT_TRUE(mix == whole) << c.what << ": " << mix.size() / 2 << " frames against " << whole.size() / 2;
    }
}

// Pulls `frames` and keeps the last `kept` of them; `pulled` counts them all.
std::vector<float> pull_keeping_last(KelvoPlayer* p, size_t frames, size_t kept, size_t& pulled) {
    std::vector<float> tail;
    pulled = 0;
    // Audio is taken in pieces of about 10 s and trimmed after each, so memory stays near `kept`
    // plus one piece however long the mix is. Pulls are whole blocks, so `pulled` may end a little
    // above `frames`; the caller must use it as the read position.
    while (pulled < frames) {
        const std::vector<float> chunk =
            pull_frames(p, std::min<size_t>(frames - pulled, 10 * KELVO_SAMPLE_RATE), 4096);
        if (chunk.empty()) break;
        pulled += chunk.size() / 2;
        tail.insert(tail.end(), chunk.begin(), chunk.end());
        // The oldest frames go from the front, so the tail ends at the read position.
        if (tail.size() > kept * 2) tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(kept * 2));
    }
    return tail;
}

// Minutes into a mix the player still holds what the caller's buffer holds,
// and more: a request as far back as 30 s behind the read position is served.
TEST(HeardFrameCompaction, AnEarlyTransitionWellBehindTheReadPositionMinutesIntoAMix) {
    const size_t behind_read[] = {kRing, 30 * KELVO_SAMPLE_RATE};
    for (size_t behind : behind_read) {
        // 400 beats are 200 s, so a is still playing alone after the 150 s pulled below and its
        // own window is far off.
        Handle player = a_then_b(400, 40);
        KelvoPlayer* p = player.get();
        size_t read = 0;
        // Longer than the 30 s of the farther request, so the heard frame lies inside the tail in
        // both rounds.
        const size_t kept = 40 * KELVO_SAMPLE_RATE;
        const std::vector<float> tail = pull_keeping_last(p, 150 * KELVO_SAMPLE_RATE + 777, kept, read);
        const size_t heard = read - behind + kFpb / 4;
        ASSERT_EQ(kelvo_request_early_transition_at(p, static_cast<double>(heard)), 1) << behind;
        const std::vector<float> after = pull_frames(p, 10 * kFpb);
        // The mix frame at which the kept tail begins, needed to turn positions in the mix into
        // positions in the tail.
        const size_t tail_start = read - tail.size() / 2;
        const size_t cut = beat_at_or_after(heard);
        const std::vector<float> from_tail(tail.begin() + static_cast<std::ptrdiff_t>((heard - tail_start) * 2),
                                           tail.end());
        // Both vectors begin at the heard frame here, so it is passed as 0 and the cut as its
        // distance from there.
        EXPECT_TRUE(continues_unchanged(from_tail, 0, after, cut - heard)) << behind;
        // `after` begins at the heard frame, off the beat: b's first click is
        // the first one after a's click on the cut.
        const std::vector<size_t> found = click_onsets(after);
        // upper_bound looks for a value strictly greater, which steps over a's click on the cut
        // itself.
        const auto next = std::upper_bound(found.begin(), found.end(), cut - heard);
        ASSERT_NE(next, found.end()) << behind;
        EXPECT_EQ(*next, cut - heard + kFpb / 2) << behind;
    }
}

// The mix-out beat opens the window unless the window would run past the
// track's last whole beat; the start beat of the incoming track is kept where
// its window and the six beats after it are audio.
TEST(MixPointsOutsideTheAudio, AreClampedSoThatNoTrackIsFollowedBySilence) {
    const std::string past_end = measured_record("a", 200);
    const std::string last_beats = measured_record("a", 118);
    const std::string inside = measured_record("a", 100);
    struct Case {
        const char* what;
        int a_beats;
        const char* a_features;
        // Counted in beats of b, so 200 and -50 lie outside its 40 beats.
        int b_start_beat;
        int window_beat;  // where b's first click is half a beat later
        int mix_beats;
    };
    // The window is 6 beats, so in a's 120 beats it can open at 114 at the latest. A mix-out at
    // 118 would need beat 124 and moves back to 114, while 100 stays. A start beat of 200 in b is
    // moved to 28, which leaves the 12 beats of window and tail, and -50 becomes 0.
    const Case cases[] = {
        {"mix-out past the end", 120, past_end.c_str(), 0, 114, 154},
        {"mix-out in the last beats", 120, last_beats.c_str(), 0, 114, 154},
        {"mix-out inside", 120, inside.c_str(), 0, 100, 140},
        {"mix-in past the end", 40, nullptr, 200, 34, 34 + 12},
        {"mix-in before the start", 40, nullptr, -50, 34, 34 + 40},
        {"mix-in inside", 40, nullptr, 10, 34, 34 + 30},
    };
    for (const Case& c : cases) {
        Handle player =
            queued({[&](KelvoPlayer* p) { return add_phased(p, "a", c.a_beats, kPhaseA, c.a_features); },
                    [&](KelvoPlayer* p) { return add_phased(p, "b", 40, kPhaseB, nullptr, c.b_start_beat); }});
        const std::vector<float> mix = pull_frames(player.get(), SIZE_MAX, 4096);
        EXPECT_EQ(state_of(player.get()).last_window_beats, 6) << c.what;
        EXPECT_EQ(first_click(mix, kPhaseB), c.window_beat * kFpb + kFpb / 2) << c.what;
        // The length is the window's beat plus what b plays from its start beat: 114 + 40 = 154
        // for a late mix-out, and 34 + 30 = 64 for a start at beat 10.
        EXPECT_EQ(mix.size() / 2, c.mix_beats * kFpb) << c.what;
        // The gaps between clicks are silent too, up to about a beat and a half where a's clicks
        // give way to b's. Two beats is therefore the least that tells a real hole from the normal
        // rhythm.
        EXPECT_LT(longest_silence(mix), 2 * kFpb) << c.what;
    }
}

}  // namespace
