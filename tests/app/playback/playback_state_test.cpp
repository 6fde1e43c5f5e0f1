// The engine's state record as the views read it.
#include <gtest/gtest.h>

#include "playback/PlaybackState.h"

using quorvel::PlaybackState;

namespace {

TEST(PlaybackStateParse, KeysKindsAndDefaults) {
    PlaybackState s;
    // The raw string keeps the backslashes, so the parser itself has to undo the escaped quotes in
    // current.
    ASSERT_TRUE(PlaybackState::parse(
        R"({"current": "A \"x\"", "next": "B", "queue_pos": 3.9, "queue_len": 5, "buffered_ahead_sec": 8.12,
            "transitions_rendered": 2, "last_transition": "lowend", "last_window_beats": 6, "finished": true,
            "max_pull_ms": 3.4, "master_bpm": 126, "leg_start_frame": 12345678901, "leg_start_beat": 64,
            "beat": 71, "beat_frame": 12345900000, "window_frames": 169344, "needs": [4, 0, 7], "missing_audio": 2})",
        s));
    EXPECT_EQ(s.current, "A \"x\"");
    // 3.9 comes out as 3: an integer field cuts the fraction off and does not round.
    EXPECT_EQ(s.queuePos, 3);
    EXPECT_EQ(s.queueLen, 5);
    EXPECT_DOUBLE_EQ(s.bufferedAheadSec, 8.12);
    EXPECT_EQ(s.lastTransition, "lowend");
    EXPECT_TRUE(s.finished);
    EXPECT_DOUBLE_EQ(s.masterBpm, 126.0);
    // 12345678901 does not fit in 32 bits, so this fails if the frame number is narrowed anywhere
    // on the way.
    EXPECT_EQ(s.legStartFrame, 12345678901LL);
    EXPECT_EQ(s.legStartBeat, 64);
    EXPECT_EQ(s.missingAudio, 2);
    EXPECT_EQ(s.beat, 71);
    EXPECT_EQ(s.beatFrame, 12345900000LL);
    EXPECT_EQ(s.windowFrames, 169344);

    PlaybackState missing;
    // One unusable field does not fail the record: the parse still returns true and the field
    // keeps its default.
    ASSERT_TRUE(
        PlaybackState::parse(R"({"queue_len": "7", "master_bpm": "fast", "needs": [1, "2", null, 3]})", missing));
    EXPECT_EQ(missing.queuePos, -1) << "absent queue_pos keeps its default";
    EXPECT_EQ(missing.queueLen, 0) << "text is not a number";
    EXPECT_EQ(missing.masterBpm, 0.0);

    PlaybackState untouched;
    untouched.current = "kept";
    // "[1, 2]" and "42" are valid JSON but not objects, and are refused just like broken or empty
    // text.
    for (const char* bad : {"[1, 2]", "not json", "", "42"}) {
        EXPECT_FALSE(PlaybackState::parse(bad, untouched)) << bad;
        EXPECT_EQ(untouched.current, "kept") << bad;
    }
}

}  // namespace
