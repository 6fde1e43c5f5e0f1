/*
 * Drives a Player end to end on short synthetic tracks, checking positions in whole beats of kFpb
 * frames. Each test queues tracks by index, calls start(), then pulls frames; pulling renders
 * pieces ahead of the read position, and the checks compare those pieces, the transition logs and
 * the reported state. Three beat counts recur: a blend of 8 beats between alike tracks, a lead-in
 * of 6 before it and 6 plain beats after it. Rendering runs ahead of reading, so the queue
 * position and logs can move on before the listener hears the change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/synthetic_tracks.h"
#include "kelvo/engine_rate.h"
#include "kelvo/json.h"
#include "player/player.h"
#include "player_fixture.h"

using kelvo::Player;
using kelvo::PlayerConfig;
using kelvo::TrackFeatures;
using kelvo_player_test::Fixture;
using kelvo_player_test::kFpb;
using kelvo_player_test::measured;
using kelvo_player_test::track_of;

namespace {

TEST(Player, OneTrackPlaysToItsLastWholeBeatAndFinishes) {
    Fixture f;
    f.add("solo", 40, 0);
    // The queue holds indices into the tracks in the order they were added, not names.
    ASSERT_TRUE(f.player.set_queue({0}));
    f.player.start();
    // With nothing queued after the track there is no transition to plan, which the leg end
    // reports as -1.
    EXPECT_EQ(f.player.leg_end_beat(), -1);
    EXPECT_EQ(f.player.total_beats_of(0), 40);

    const size_t total = f.pull_frames(10'000'000);
    EXPECT_EQ(total, static_cast<size_t>(40 * kFpb));
    EXPECT_TRUE(f.player.finished());
    // The 7.0 fill is a marker: if the finished player wrote silence instead of leaving the buffer
    // alone, block[0] would change.
    std::vector<float> block(2048, 7.0f);
    EXPECT_EQ(f.player.pull(block.data(), 1024), 0u);
    EXPECT_EQ(block[0], 7.0f) << "nothing written when nothing is left";

    // Pieces of about half a second: one beat each at 120 bpm.
    std::vector<int> beats;
    for (const auto& p : f.seen) beats.push_back(p.beat);
    std::vector<int> every_beat;
    for (int b = 0; b < 40; ++b) every_beat.push_back(b);
    EXPECT_EQ(beats, every_beat);
}

TEST(Player, TransitionsStartOnTheMixOutBeatOrEndOnTheLastWholeBeat) {
    Fixture f;
    // After the name come the track's length in beats, its mix-out beat (0 for none) and the beat
    // at which it is entered. Here a is left on beat 200, b is entered on 16 and c on 8.
    f.add("a", 210, 200);
    f.add("b", 300, 0, 16);
    f.add("c", 40, 0, 8);
    ASSERT_TRUE(f.player.set_queue({0, 1, 2}));
    f.player.start();
    // The leg ends where the transition piece takes over, not where the blend starts: 200 less 6
    // beats of lead-in is 194.
    EXPECT_EQ(f.player.leg_end_beat(), 194);
    f.pull_frames(100'000'000);
    EXPECT_TRUE(f.player.finished());

    // The pointers reach into f.seen, which holds still only because all pulling is done by now;
    // another pull could add pieces and move them.
    std::vector<const Player::Piece*> transitions;
    for (const auto& p : f.seen)
        if (p.is_transition) transitions.push_back(&p);
    ASSERT_EQ(transitions.size(), 2u);
    // a -> b: 6 beats before the window, which starts on a's beat 200.
    EXPECT_EQ(transitions[0]->beat, 194);
    EXPECT_EQ(transitions[0]->window_start_frame - transitions[0]->start_frame, static_cast<size_t>(6 * kFpb));
    EXPECT_EQ(transitions[0]->next_beat, 16);
    // b -> c without a mix-out beat: the window ends on b's last whole beat.
    // b entered at 16 and was rendered from 16 + 8 + 6 = 30 on.
    const int window = f.player.logs()[1].window_beats;
    // The window length is read from the log because the planner picks it. A window of 8 beats
    // would put the piece on 300 - (8 + 6) = 286.
    EXPECT_EQ(transitions[1]->beat, 300 - (window + 6));
    EXPECT_EQ(transitions[1]->queue_pos, 1);
    EXPECT_EQ(f.player.logs().size(), 2u);
    EXPECT_EQ(f.player.logs()[0].from, "a");
    EXPECT_EQ(f.player.logs()[1].to, "c");

    // Plain pieces never exceed 16 beats and follow each other without gaps.
    size_t expected_start = 0;
    for (const auto& p : f.seen) {
        EXPECT_EQ(p.start_frame, expected_start);
        if (!p.is_transition) {
            EXPECT_LE(p.end_frame - p.start_frame, static_cast<size_t>(16 * kFpb));
        }
        expected_start = p.end_frame;
    }
}

// Mix points are the analyser's or the user's, but the grid is the calibrated
// one: a point outside the audio would leave a track followed by silence.
TEST(Player, MixPointsOutsideTheAudioAreClampedToIt) {
    struct Case {
        const char* what;
        int mix_out;
        int leg_end;  // a has 120 beats, the blend 8
    };
    // The whole window has to fit in a's 120 beats, so the latest mix-out is 112 and the latest
    // leg end 106. A mix-out on 118 would need beats up to 126 and is pulled back to 112; one on
    // 112 ends exactly on beat 120 and stays. No mix-out gives the same 106.
    const Case mix_outs[] = {
        {"past the end", 200, 120 - 8 - 6},
        {"window past the end", 118, 120 - 8 - 6},
        {"window ends on the last beat", 112, 112 - 6},
        {"inside", 100, 100 - 6},
        {"none", 0, 120 - 8 - 6},
    };
    for (const Case& c : mix_outs) {
        Fixture f;
        f.add("a", 120, c.mix_out);
        f.add("b", 40, 0);
        ASSERT_TRUE(f.player.set_queue({0, 1}));
        f.player.start();
        EXPECT_EQ(f.player.leg_end_beat(), c.leg_end) << c.what;
    }

    struct Entry {
        const char* what;
        int start_beat;
        int entered;  // b has 40 beats; the blend and the beats after it take 14
    };
    // An entry needs 14 beats after it, so 40 - 14 = 26 is the latest. Beat 30 would need 44 beats
    // and becomes 26, while -50 becomes 0.
    const Entry entries[] = {
        {"past the end", 200, 26}, {"too late for the window", 30, 26}, {"the latest in range", 26, 26},
        {"inside", 10, 10},        {"before the first beat", -50, 0},
    };
    for (const Entry& e : entries) {
        Fixture f;
        f.add("a", 40, 0);
        f.add("b", 40, 0, e.start_beat);
        ASSERT_TRUE(f.player.set_queue({0, 1}));
        f.player.start();
        // SIZE_MAX pulls until the player runs out, so read_frame() below is the length of the
        // whole mix.
        f.pull_frames(SIZE_MAX);
        const Player::Piece* t = nullptr;
        for (const auto& p : f.seen)
            if (p.is_transition) t = &p;
        ASSERT_NE(t, nullptr) << e.what;
        EXPECT_EQ(t->next_beat, e.entered) << e.what;
        // b's beats count from the start of the window, not from its end: entered on 10, it adds
        // 30 beats after window_start_frame, the first 8 of them blended with a.
        EXPECT_EQ(f.player.read_frame(), t->window_start_frame + static_cast<size_t>((40 - e.entered) * kFpb))
            << e.what << ": b plays from there to its last whole beat";
    }

    // Without piecewise rendering the opening is a single piece of 12 beats, so the entry is
    // clamped against that length: 500 becomes 200 - 12 = 188.
    PlayerConfig whole;
    whole.piecewise = false;
    Fixture f(whole);
    f.add("a", 200, 150, 500);
    ASSERT_TRUE(f.player.set_queue({0}));
    f.player.start();
    ASSERT_EQ(f.player.pieces().size(), 1u);
    EXPECT_EQ(f.player.pieces()[0].beat, 200 - 12) << "the opening's twelve beats are the track's last";
}

TEST(Player, StateAtFrameMapsWindowsAndIncomingBeats) {
    Fixture f;
    f.add("a", 60, 20);
    f.add("b", 60, 0, 10);
    ASSERT_TRUE(f.player.set_queue({0, 1}));
    f.player.start();
    f.pull_frames(1);  // renders the opening pieces
    f.pull_frames(20 * kFpb);
    // The pointer into pieces() is used only while nothing more is pulled or cut, since either may
    // change that list.
    const Player::Piece* t = nullptr;
    for (const auto& p : f.player.pieces())
        if (p.is_transition) t = &p;
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->window_frames, static_cast<size_t>(8 * kFpb)) << "same key, same tempo: 8-beat blend";

    Player::FrameState st;
    // Four beats into the blend the state still belongs to a, on the window's first frame and beat
    // 20. A window is reported as one block, without counting the beats inside it.
    ASSERT_TRUE(f.player.state_at_frame(t->window_start_frame + t->window_frames / 2, st));
    EXPECT_EQ(st.frame, t->window_start_frame);
    EXPECT_EQ(st.beat, 20);
    EXPECT_FALSE(st.in_next);

    // Half a beat past the 8-beat window the state has moved to b. b entered on 10 and played 8
    // beats in the blend, so it is on 18, and its leg counts from the window's start.
    ASSERT_TRUE(f.player.state_at_frame(t->window_start_frame + static_cast<size_t>(8.5 * kFpb), st));
    EXPECT_TRUE(st.in_next);
    EXPECT_EQ(st.beat, 10 + 8);
    EXPECT_EQ(st.queue_pos, 1);
    EXPECT_EQ(st.leg_start_frame, t->window_start_frame);

    // Inside a plain piece the frame is rounded down to its beat, so 5.5 beats gives beat 5 and
    // that beat's own first frame. Audio already pulled can still be looked up.
    ASSERT_TRUE(f.player.state_at_frame(static_cast<size_t>(5.5 * kFpb), st));
    EXPECT_EQ(st.frame, static_cast<size_t>(5 * kFpb));
    EXPECT_EQ(st.beat, 5);
}

TEST(Player, EarlyTransitionInAPlainPieceCutsAtThePrecedingBeat) {
    Fixture f;
    f.add("a", 120, 100);
    f.add("b", 120, 0, 4);
    ASSERT_TRUE(f.player.set_queue({0, 1}));
    f.player.start();
    f.pull_frames(static_cast<size_t>(3.5 * kFpb));
    ASSERT_TRUE(f.player.request_early_transition());
    // The read position goes back from 3.5 to 3 beats, so the half beat already pulled is replaced
    // by the start of the transition. Cutting on a beat keeps the output on the grid.
    EXPECT_EQ(f.player.read_frame(), static_cast<size_t>(3 * kFpb));
    // The log and the queue position show that the transition is rendered within the request
    // itself, without waiting for the next pull.
    ASSERT_EQ(f.player.logs().size(), 1u);
    const Player::Piece& last = f.player.pieces().back();
    EXPECT_TRUE(last.is_transition);
    EXPECT_EQ(last.start_frame, static_cast<size_t>(3 * kFpb));
    EXPECT_EQ(last.window_start_frame, last.start_frame) << "no lead-in";
    EXPECT_EQ(last.beat, 3);
    EXPECT_EQ(f.player.queue_pos(), 1u);
}

TEST(Player, EarlyTransitionInsideAWindowCutsAtTheWindowStart) {
    Fixture f;
    // The blend covers output beats 20 to 28, so pulling 22.5 beats stops inside it, when the
    // player has already moved on to b.
    f.add("a", 60, 20);
    f.add("b", 100, 80, 10);
    f.add("c", 100, 0, 0);
    ASSERT_TRUE(f.player.set_queue({0, 1, 2}));
    f.player.start();
    // Pull into the a -> b window (it starts at output beat 20).
    f.pull_frames(static_cast<size_t>(22.5 * kFpb));
    const size_t window_start = static_cast<size_t>(20 * kFpb);
    ASSERT_TRUE(f.player.request_early_transition());
    EXPECT_EQ(f.player.read_frame(), window_start);
    // The a -> b piece was dropped with its log; a new one starts at the cut.
    ASSERT_EQ(f.player.logs().size(), 1u);
    // Dropping the piece also has to take the queue position back, or the new transition would run
    // from b to c instead of starting from a again.
    EXPECT_EQ(f.player.logs()[0].from, "a");
    EXPECT_EQ(f.player.pieces().back().start_frame, window_start);
    EXPECT_EQ(f.player.pieces().back().beat, 20);
}

TEST(Player, EarlyTransitionNeedsSomethingPulledAndSomewhereToGo) {
    Fixture f;
    f.add("a", 60, 0);
    ASSERT_TRUE(f.player.set_queue({0}));
    EXPECT_FALSE(f.player.request_early_transition()) << "not started";
    f.player.start();
    f.pull_frames(kFpb);
    EXPECT_FALSE(f.player.request_early_transition()) << "nothing to transition into";
}

TEST(Player, SkipOnTheLastEntryChangesNothingAndInTheMiddleLeadsInTwoBeats) {
    Fixture last;
    last.add("a", 60, 0);
    ASSERT_TRUE(last.player.set_queue({0}));
    last.player.start();
    last.pull_frames(kFpb);
    // Comparing the whole state record shows that a refused skip leaves no trace in any field it
    // reports.
    const std::string before = last.player.state_json();
    EXPECT_FALSE(last.player.skip_to_next());
    EXPECT_EQ(last.player.state_json(), before);

    Fixture f;
    f.add("a", 100, 80);
    f.add("b", 100, 0, 8);
    ASSERT_TRUE(f.player.set_queue({0, 1}));
    f.player.start();
    f.pull_frames(kFpb);
    // Taken before the skip, because look-ahead has carried rendering past the one beat pulled.
    const int render_beat = f.player.render_beat();
    ASSERT_TRUE(f.player.skip_to_next());
    // A skip discards the rendered pieces and restarts the output at frame 0, whereas an early
    // transition keeps the timeline and cuts into it.
    EXPECT_EQ(f.player.read_frame(), 0u);
    ASSERT_EQ(f.player.pieces().size(), 1u);
    const Player::Piece& t = f.player.pieces()[0];
    EXPECT_TRUE(t.is_transition);
    EXPECT_EQ(t.start_frame, 0u);
    EXPECT_EQ(t.beat, render_beat) << "the discarded look-ahead is skipped";
    EXPECT_EQ(t.window_start_frame, static_cast<size_t>(2 * kFpb));
    EXPECT_EQ(f.player.queue_pos(), 1u);
}

TEST(Player, AutoDjExtendsTheQueueAndRecentArtistsKeepThree) {
    PlayerConfig config;
    config.auto_dj = true;
    Fixture f(config);
    ASSERT_TRUE(f.add_auto_dj_library());
    f.player.start();
    EXPECT_EQ(f.player.queue().size(), 1u + Player::kAutoDjAhead) << "planning the first leg queued picks ahead";
    f.pull_frames(150 * kFpb);
    EXPECT_GE(f.player.logs().size(), 3u);
    EXPECT_EQ(f.player.recent_artists().size(), 3u);
    EXPECT_FALSE(f.player.finished());
    // Only neighbours are compared: a track may come back later in the queue, but not straight
    // after itself.
    for (size_t i = 1; i < f.player.queue().size(); ++i)
        EXPECT_NE(f.player.queue()[i], f.player.queue()[i - 1]) << "never the current track again";
}

TEST(Player, RecentArtistsAfterTwoAndThreeTransitions) {
    Fixture f;
    f.add("a", 30, 0, 0, "A");
    f.add("b", 30, 0, 0, "B");
    f.add("c", 30, 0, 0, "C");
    f.add("d", 30, 0, 0, "D");
    ASSERT_TRUE(f.player.set_queue({0, 1, 2, 3}));
    // Pulling one beat at a time stops close to the moment a log appears, before a further
    // transition is rendered. The assertion inside each loop ends the test if the mix runs dry,
    // where the loop would otherwise never finish.
    f.player.start();
    while (f.player.logs().size() < 2) ASSERT_GT(f.pull_frames(kFpb), 0u);
    EXPECT_EQ(f.player.recent_artists(), (std::vector<std::string>{"A", "B", "C"}));
    while (f.player.logs().size() < 3) ASSERT_GT(f.pull_frames(kFpb), 0u);
    EXPECT_EQ(f.player.recent_artists(), (std::vector<std::string>{"B", "C", "D"}));
}

TEST(Player, StateRecordLayoutAndEscaping) {
    Fixture f;
    f.player.add_track(track_of("say \"hi\"", 40), measured("q", 0), 0);
    f.add("b", 40, 0);
    ASSERT_TRUE(f.player.set_queue({0, 1}));
    // Read before start(), the record already names the current and next tracks, while everything
    // that rendering fills in is still zero or empty.
    EXPECT_EQ(f.player.state_json(),
              "{\"current\": \"say \\\"hi\\\"\", \"next\": \"b\", \"queue_pos\": 0, \"queue_len\": 2, "
              "\"buffered_ahead_sec\": 0.00, \"transitions_rendered\": 0, \"last_transition\": \"\", "
              "\"last_window_beats\": 0, \"finished\": false, \"max_pull_ms\": 0.0, \"master_bpm\": 0.000, "
              "\"leg_start_frame\": 0, \"leg_start_beat\": 0, \"beat\": 0, \"beat_frame\": 0, \"window_frames\": 0, "
              "\"needs\": [0, 1], \"missing_audio\": 0}");
    f.player.start();
    f.pull_frames(30 * kFpb);
    kelvo::Json parsed;
    std::string error;
    ASSERT_TRUE(kelvo::json_parse(f.player.state_json(), parsed, error)) << error;
    // a has 40 beats, so its transition piece starts on 26 and its blend on 32. After 30 beats b
    // is already current, because the record follows what has been rendered.
    EXPECT_EQ(parsed.find("current")->str, "b");
    EXPECT_EQ(parsed.find("last_transition")->str, "beatmatched");
    EXPECT_EQ(parsed.find("last_window_beats")->number, 8);
    EXPECT_EQ(parsed.find("master_bpm")->number, 120);
}

TEST(Player, CallsOutOfOrderNeverReadOutsideTheTables) {
    Fixture f;
    f.add("a", 40, 0);
    f.add("b", 40, 0);
    std::vector<float> block(2048);
    EXPECT_EQ(f.player.pull(block.data(), 1024), 0u) << "before start";
    // One index outside the two added tracks refuses the whole list, so the valid 0 beside it is
    // not queued either.
    EXPECT_FALSE(f.player.set_queue({0, 2}));
    EXPECT_FALSE(f.player.set_queue({-1}));
    EXPECT_TRUE(f.player.queue().empty());
    ASSERT_TRUE(f.player.set_queue({0, 1}));
    f.player.start();
    f.pull_frames(40 * kFpb);
    ASSERT_EQ(f.player.queue_pos(), 1u);
    // Replaced so that the position lies past its end: the mix ends cleanly.
    ASSERT_TRUE(f.player.set_queue({0}));
    f.pull_frames(100 * kFpb);
    EXPECT_TRUE(f.player.finished());
    kelvo::Json parsed;
    std::string error;
    ASSERT_TRUE(kelvo::json_parse(f.player.state_json(), parsed, error));
    EXPECT_EQ(parsed.find("current")->str, "");
}

TEST(Player, TracksWithoutATempoPlayAtTheirOwnSpeed) {
    Fixture f;
    kelvo::Track unknown = track_of("unknown", 40);
    // A bpm of 0 marks the tempo as unknown. There is then no beat grid to match, so the pair gets
    // a plain fade, yet the mix still has a master tempo.
    unknown.bpm = 0;
    TrackFeatures record;
    record.path = "unknown";
    f.player.add_track(unknown, record, 0);
    f.add("b", 40, 0);
    ASSERT_TRUE(f.player.set_queue({0, 1}));
    f.player.start();
    EXPECT_EQ(f.player.master_bpm(), 120.0);
    f.pull_frames(200 * kFpb);
    EXPECT_TRUE(f.player.finished());
    ASSERT_EQ(f.player.logs().size(), 1u);
    EXPECT_EQ(f.player.logs()[0].type, "purefade");
}

TEST(Player, WholeTransitionModeRendersOnlyTransitionsAfterTheOpening) {
    PlayerConfig config;
    config.piecewise = false;
    config.max_transitions = 3;
    Fixture f(config);
    f.add("a", 200, 150, 4);
    f.add("b", 200, 150, 8);
    // The same track may appear several times in a queue. Five entries allow four transitions, so
    // it is max_transitions that ends the mix after three.
    ASSERT_TRUE(f.player.set_queue({0, 1, 0, 1, 0}));
    f.player.start();
    ASSERT_EQ(f.player.pieces().size(), 1u);
    EXPECT_EQ(f.player.pieces()[0].end_frame, static_cast<size_t>(12 * kFpb));
    // a is entered on beat 4 and the opening takes 12 beats, which leaves rendering on beat 16.
    EXPECT_EQ(f.player.render_beat(), 16);
    f.pull_frames(1'000 * kFpb);
    EXPECT_TRUE(f.player.finished());
    ASSERT_EQ(f.player.logs().size(), 3u);
    for (size_t i = 1; i < f.player.pieces().size(); ++i) EXPECT_TRUE(f.player.pieces()[i].is_transition);
    EXPECT_EQ(f.player.pieces()[1].beat, 16) << "the first transition follows the opening directly";
    EXPECT_FALSE(f.player.request_early_transition());
}

TEST(Player, PulledSamplesPassTheLimiter) {
    Fixture f;
    kelvo::Track loud = kelvo_test::constant_track("loud", 120, 10, 1.2f, -0.5f);
    // Samples are interleaved, so index 2 is the left channel of the second frame.
    loud.samples[2] = -40.0f;
    f.player.add_track(loud, measured("loud", 0), 0);
    ASSERT_TRUE(f.player.set_queue({0}));
    f.player.start();
    std::vector<float> block(2048);
    ASSERT_EQ(f.player.pull(block.data(), 1024), 1024u);
    constexpr float kCeiling = kelvo::LookaheadLimiter::kCeiling;
    for (size_t i = 0; i < block.size(); ++i) ASSERT_LE(std::fabs(block[i]), kCeiling) << "sample " << i;
    EXPECT_GE(block[2], -kCeiling) << "the spike at the ceiling at most";
    // Dividing each channel by its input level gives the gain it received. Equal gains keep the
    // stereo balance, even while the spike pulls the level down.
    EXPECT_NEAR(block[0] / 1.2f, block[1] / -0.5f, 1e-6) << "both channels take one gain";
    // Once the spike is a second behind, the steady level sits on the ceiling.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(f.player.pull(block.data(), 1024), 1024u);
    // The left channel's 1.2 is brought down to the ceiling, a gain of kCeiling / 1.2, and the
    // right channel's -0.5 is scaled by that same gain.
    EXPECT_NEAR(block[2046], kCeiling, 1e-5);
    EXPECT_NEAR(block[2047], -0.5f * kCeiling / 1.2f, 1e-5);
}

}  // namespace
