// Requests at the frame the listener hears, behind the read position: where
// they cut, what they keep, and what a refusal leaves alone.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/synthetic_tracks.h"
#include "kelvo/engine_rate.h"
#include "kelvo/json.h"
#include "player/player.h"
#include "player_fixture.h"

using kelvo::Player;
using kelvo::PlayerConfig;
using kelvo_player_test::Fixture;
using kelvo_player_test::kFpb;
using kelvo_player_test::measured;

namespace {

// Drives a player over short click tracks, pulls the mix well past the point of interest, and then
// queries or makes requests at an earlier frame. Positions are written in output beats, counted
// from the start of the mix, and become frames by rounding to the nearest. An accepted request
// moves the read position back to the heard frame and replaces what was rendered from the cut on,
// so the tables of requests build a new player for each run, while the state queries share one.
// Refusals are checked by comparing snapshots taken before and after the request.
size_t frame_of(double beats) { return static_cast<size_t>(std::llround(beats * kFpb)); }

// Everything a request could change.
struct Snapshot {
    std::string state;
    // The queue, the pieces and the logs are held as counts, so a change to them shows here when
    // their length changes.
    size_t read_frame, base_frame, queue_pos, queue_len, pieces, logs;
    int render_beat, leg_end_beat;
    bool finished;
    double buffered;

    explicit Snapshot(const Player& p)
        : state(p.state_json()),
          read_frame(p.read_frame()),
          base_frame(p.base_frame()),
          queue_pos(p.queue_pos()),
          queue_len(p.queue().size()),
          pieces(p.pieces().size()),
          logs(p.logs().size()),
          render_beat(p.render_beat()),
          leg_end_beat(p.leg_end_beat()),
          finished(p.finished()),
          buffered(p.buffered_ahead_sec()) {}
    // Comparing the buffered seconds exactly is right here: an untouched player works them out
    // from the same numbers and gets the same double.
    bool operator==(const Snapshot& o) const {
        return state == o.state && read_frame == o.read_frame && base_frame == o.base_frame &&
               queue_pos == o.queue_pos && queue_len == o.queue_len && pieces == o.pieces && logs == o.logs &&
               render_beat == o.render_beat && leg_end_beat == o.leg_end_beat && finished == o.finished &&
               buffered == o.buffered;
    }
};

// a leaves on its beat 20 for b (entering on its beat 10) in an 8-beat blend:
// a plain [0, 14), lead-in [14, 20), window [20, 28), b alone from 28 on.
void load_abc(Fixture& f) {
    f.add("a", 60, 20);
    f.add("b", 100, 80, 10);
    f.add("c", 100, 0);
    // A failed ASSERT returns from this helper only, before the player starts; the calling test
    // carries on.
    ASSERT_TRUE(f.player.set_queue({0, 1, 2}));
    f.player.start();
}

TEST(HeardRequests, ActAtTheFirstBeatAtOrAfterTheHeardFrame) {
    struct Case {
        const char* what;
        bool skip;
        double heard_beats;
        // The heard position rounded up to a whole beat: 5.5 gives 6, and 14.0 stays 14. Inside
        // the window [20, 28) the cut waits for the window's end, so 23.2 gives 28 and not 24.
        int cut_beats;
        const char* from;
        // The outgoing track's own beat at the cut. For a it equals the output beat. b's beat 10
        // falls on output beat 20, so b is 10 behind: 28 gives 18 and 31 gives 21.
        int from_beat;
        // A cut before the window drops the rendered a-to-b transition and its log, leaving only
        // the new one. A cut at 28 or later keeps it, so the new log is the second.
        size_t logs;
    };
    const Case cases[] = {
        {"early, mid-beat in a plain piece", false, 5.5, 6, "a", 6, 1},
        {"early, on the beat a lead-in starts", false, 14.0, 14, "a", 14, 1},
        {"early, in a lead-in", false, 16.5, 17, "a", 17, 1},
        {"early, in a window: at its end", false, 23.2, 28, "b", 18, 2},
        {"early, after a window", false, 30.5, 31, "b", 21, 2},
        {"skip, in a lead-in", true, 16.5, 17, "a", 17, 1},
        {"skip, in a window: at its end", true, 23.2, 28, "b", 18, 2},
        {"skip, after a window", true, 30.5, 31, "b", 21, 2},
    };
    for (const Case& c : cases) {
        Fixture f;
        load_abc(f);
        // Beat 40 lies past the a-to-b window, so that transition has already been rendered when
        // the request arrives and the player has to undo it or keep it.
        f.pull_frames(frame_of(40));
        const size_t heard = frame_of(c.heard_beats);
        Player::FrameState before, after;
        ASSERT_TRUE(f.player.state_at_frame(heard, before)) << c.what;

        ASSERT_TRUE(c.skip ? f.player.skip_to_next_at(heard) : f.player.request_early_transition_at(heard)) << c.what;
        // Playback resumes from the heard frame, so the stretch between it and the cut is pulled a
        // second time.
        EXPECT_EQ(f.player.read_frame(), heard) << c.what;
        const Player::Piece& t = f.player.pieces().back();
        ASSERT_TRUE(t.is_transition) << c.what;
        EXPECT_EQ(t.start_frame, frame_of(c.cut_beats)) << c.what;
        // An early transition starts its window right at the cut, while a skip first plays a
        // two-beat lead-in: a cut at 17 puts the window at 19.
        EXPECT_EQ(t.window_start_frame, frame_of(c.cut_beats + (c.skip ? 2 : 0))) << c.what << ": lead-in";
        EXPECT_EQ(t.beat, c.from_beat) << c.what;
        ASSERT_EQ(f.player.logs().size(), c.logs) << c.what;
        EXPECT_EQ(f.player.logs().back().from, c.from) << c.what;

        // The first piece still starts at 0 because 40 beats are 20 seconds, less than the 30
        // seconds compaction keeps.
        size_t expected_start = 0;
        for (const Player::Piece& p : f.player.pieces()) {
            EXPECT_EQ(p.start_frame, expected_start) << c.what << ": the pieces describe every frame kept";
            expected_start = p.end_frame;
        }
        // With heard beat 14.0 the cut falls on the heard frame itself, so this reads the first
        // frame of the new transition, which must still report a on beat 14.
        ASSERT_TRUE(f.player.state_at_frame(heard, after)) << c.what;
        EXPECT_EQ(after.queue_pos, before.queue_pos) << c.what << ": what is heard stays what it was";
        EXPECT_EQ(after.beat, before.beat) << c.what;
    }
}

// The state at the heard frame names the beat heard and where it starts, so
// that a view can place the track's own position between two records; in a
// window the beat stays the window's first and the window's length is given.
TEST(HeardState, NamesTheBeatHeardAndTheWindowAroundIt) {
    struct Case {
        const char* what;
        double heard_beats;
        const char* current;
        int beat;
        double beat_starts;  // in output beats
        // Zero outside a window, and a lead-in counts as outside.
        double window_beats;
    };
    const Case cases[] = {
        {"mid-beat in a plain piece", 5.5, "a", 5, 5.0, 0.0},
        {"in a lead-in", 16.5, "a", 16, 16.0, 0.0},
        {"on the window's first beat", 20.0, "a", 20, 20.0, 8.0},
        {"late in the window", 27.9, "a", 20, 20.0, 8.0},
        {"after the window: b came in on its beat 10 at the window's start", 30.5, "b", 20, 30.0, 0.0},
    };
    Fixture f;
    load_abc(f);
    f.pull_frames(frame_of(40));
    for (const Case& c : cases) {
        kelvo::Json state;
        std::string error;
        ASSERT_TRUE(kelvo::json_parse(f.player.state_json_at(frame_of(c.heard_beats)), state, error)) << error;
        EXPECT_EQ(state.find("current")->str, c.current) << c.what;
        EXPECT_EQ(state.find("beat")->number, c.beat) << c.what;
        EXPECT_EQ(state.find("beat_frame")->number, static_cast<double>(frame_of(c.beat_starts))) << c.what;
        EXPECT_EQ(state.find("window_frames")->number, static_cast<double>(frame_of(c.window_beats))) << c.what;
    }
}

// At 128 bpm a beat lasts 20671.875 frames; beat 5 starts at frame 103359,
// rounded down, which state_at_frame itself maps to beat 4.
TEST(HeardRequests, FindTheBeatOnAGridOfFractionalFrames) {
    const double fpb = 60.0 / 128.0 * kelvo::kEngineRate;
    struct Case {
        size_t heard;
        int beat;
    };
    // Beat 5 starts at 103359.375, rounded to 103359, and that frame must count as on the beat
    // although it lies below the exact value. One frame later the next beat is 6, at 124031.25,
    // whose rounded frame 124031 again still finds beat 6.
    const Case cases[] = {{103359, 5}, {103360, 6}, {124031, 6}};
    for (const Case& c : cases) {
        Player player({});
        kelvo::TrackFeatures record = measured("a", 0);
        // Replaces the 120 that measured() fills in, so the record agrees with the 128 bpm audio.
        record.bpm = 128;
        player.add_track(kelvo_test::click_track("a", 128, 0.0, 40.0), record, 0);
        player.add_track(kelvo_test::click_track("b", 128, 0.0, 40.0), record, 0);
        ASSERT_TRUE(player.set_queue({0, 1}));
        player.start();
        std::vector<float> block(2 * 1024);
        while (player.read_frame() < 40 * fpb) player.pull(block.data(), 1024);

        ASSERT_TRUE(player.request_early_transition_at(c.heard)) << c.heard;
        const Player::Piece& t = player.pieces().back();
        EXPECT_EQ(t.start_frame, static_cast<size_t>(std::llround(c.beat * fpb))) << c.heard;
        EXPECT_EQ(t.beat, c.beat) << c.heard;
    }
}

TEST(HeardRequests, RefusedOnesChangeNothing) {
    struct Case {
        const char* what;
        // With a limit of 1, the rendered a-to-b transition uses it up. Heard at 30.5 it lies
        // behind the cut and stays, so the request is refused; heard at 16.5 the cut at 17 drops
        // it and leaves room for the new one.
        int max_transitions;
        std::function<void(Fixture&)> prepare;  // leaves the player where the request comes
        // A function because some rows need the read position, which is known only after prepare
        // has run.
        std::function<size_t(const Player&)> heard;
        bool accepted;
    };
    const auto abc_at_40_beats = [](Fixture& f) {
        load_abc(f);
        f.pull_frames(frame_of(40));
    };
    const Case cases[] = {
        {"the last track is heard", 0,
         [](Fixture& f) {
             f.add("a", 60, 0);
             ASSERT_TRUE(f.player.set_queue({0}));
             f.player.start();
             f.pull_frames(frame_of(30));
         },
         [](const Player&) { return frame_of(12.5); }, false},
        {"not started", 0,
         [](Fixture& f) {
             f.add("a", 60, 0);
             f.add("b", 60, 0);
             ASSERT_TRUE(f.player.set_queue({0, 1}));
         },
         [](const Player&) { return size_t{0}; }, false},
        {"beyond the read position", 0, abc_at_40_beats, [](const Player& p) { return p.read_frame() + 1; }, false},
        {"the last frame was heard", 0,
         [](Fixture& f) {
             f.add("a", 30, 0);
             f.add("b", 30, 0);
             ASSERT_TRUE(f.player.set_queue({0, 1}));
             f.player.start();
             // SIZE_MAX is never reached: pull_frames stops when a pull returns no frames, which
             // is the end of the mix.
             f.pull_frames(SIZE_MAX);
         },
         [](const Player& p) { return p.read_frame(); }, false},
        {"the transition limit is reached", 1, abc_at_40_beats, [](const Player&) { return frame_of(30.5); }, false},
        {"the limit makes room when the cut drops a transition", 1, abc_at_40_beats,
         [](const Player&) { return frame_of(16.5); }, true},
    };
    for (const Case& c : cases) {
        for (bool skip : {false, true}) {
            PlayerConfig config;
            config.max_transitions = c.max_transitions;
            // Both kinds of request get their own player, since an accepted one would alter what
            // the next run starts from.
            Fixture f(config);
            c.prepare(f);
            const size_t heard = c.heard(f.player);
            const Snapshot before(f.player);
            const bool served = skip ? f.player.skip_to_next_at(heard) : f.player.request_early_transition_at(heard);
            EXPECT_EQ(served, c.accepted) << c.what << (skip ? ", skip" : ", early");
            if (!c.accepted) {
                EXPECT_TRUE(Snapshot(f.player) == before) << c.what << (skip ? ", skip" : ", early");
            }
        }
    }
}

// Once the last track's end is rendered the player is finished, but the
// listener may still be on the track before it.
TEST(HeardRequests, AreServedWhileTheEndIsRenderedButNotYetHeard) {
    Fixture f;
    f.add("a", 40, 0);
    f.add("b", 16, 0);
    ASSERT_TRUE(f.player.set_queue({0, 1}));
    f.player.start();
    while (!f.player.finished()) ASSERT_GT(f.pull_frames(1024), 0u);
    // Eight seconds are 16 beats at 120 bpm, the whole length of b, which puts the heard frame
    // back where a is still the current track.
    const size_t heard = f.player.read_frame() - 8 * static_cast<size_t>(kelvo::kEngineRate);
    Player::FrameState st;
    ASSERT_TRUE(f.player.state_at_frame(heard, st));
    ASSERT_EQ(st.queue_pos, 0) << "a is heard";

    ASSERT_TRUE(f.player.skip_to_next_at(heard));
    EXPECT_FALSE(f.player.finished()) << "the end that was rendered is dropped";
    // Rounds up to the next whole beat and leaves a frame already on a beat where it is.
    const size_t cut = static_cast<size_t>(std::ceil(static_cast<double>(heard) / kFpb) * kFpb);
    f.pull_frames(SIZE_MAX);
    EXPECT_TRUE(f.player.finished());
    // The new mix ends 18 beats after the cut, 396900 frames.
    EXPECT_EQ(f.player.read_frame(), cut + frame_of(2 + 16)) << "two beats of a, then all of b";
    // The log of the transition rendered first went with it, so only the skip's remains.
    EXPECT_EQ(f.player.logs().size(), 1u);
}

TEST(HeardRequests, CompactionKeepsThirtySecondsBehindTheReadPosition) {
    const size_t kept = 30 * static_cast<size_t>(kelvo::kEngineRate);
    Fixture f;
    f.add("a", 600, 0);
    f.add("b", 40, 0);
    ASSERT_TRUE(f.player.set_queue({0, 1}));
    f.player.start();
    std::vector<float> block(2 * 4096);
    // 200 seconds are 400 beats, well inside a's 600, so each pull can be expected to fill its
    // block.
    while (f.player.read_frame() < 200 * kelvo::kEngineRate) {
        ASSERT_EQ(f.player.pull(block.data(), 4096), 4096u);
        const size_t read = f.player.read_frame();
        // The condition keeps the unsigned subtraction from wrapping during the first 30 seconds,
        // when nothing may be dropped yet.
        EXPECT_LE(f.player.base_frame(), read > kept ? read - kept : 0) << "at " << read;
        // Dropping may lag: up to 60 seconds plus one block can remain behind the read position,
        // so the front need not move on every pull.
        EXPECT_LE(read - f.player.base_frame(), 2 * kept + 4096) << "the front is still dropped, at " << read;
    }
    const size_t base = f.player.base_frame();
    // Also guards base - 1 below, which would wrap to a huge frame if nothing had been dropped.
    ASSERT_GT(base, 0u);
    // The refused request has to come first, because the accepted one moves the read position back
    // to base.
    EXPECT_FALSE(f.player.skip_to_next_at(base - 1)) << "that audio is gone";
    EXPECT_TRUE(f.player.skip_to_next_at(base));
}

}  // namespace
