/*
 * Checks logic that needs no playing audio: scoring of key pairs, the choice of the next automatic
 * track, and the parsing of the state record and the smoke switch. harmonyScore supplies the key
 * points, to which pickAutoDjNext adds tempo and energy points, less a deduction for a repeated
 * artist. Those picks run on tracks placed straight into the adapter, so no file is imported.
 */
#include <gtest/gtest.h>

#include "playback/EngineAdapter.h"
#include "playback/PlaybackState.h"
#include "shell/SmokeOptions.h"

using quorvel::EngineAdapter;
using quorvel::PlaybackState;
using quorvel::SmokeOptions;
using quorvel::TrackMeta;

namespace {

TEST(HarmonyScore, CamelotCodes) {
    struct Case {
        const char* a;
        const char* b;
        int score;
    };
    // Numbers wrap, so 12A and 1A are neighbours, but changing number and letter together, as from
    // 8A to 9B, earns nothing. A malformed code scores 0 even against itself, as 8a does.
    for (const Case& c : {Case{"8A", "8A", 40}, Case{"8A", "8B", 30}, Case{"8A", "9A", 20}, Case{"12A", "1A", 20},
                          Case{"8A", "9B", 0}, Case{"13A", "1A", 0}, Case{"8C", "8A", 0}, Case{"A", "1A", 0},
                          Case{"", "", 0}, Case{"8a", "8a", 0}, Case{"0B", "1B", 0}}) {
        EXPECT_EQ(EngineAdapter::harmonyScore(c.a, c.b), c.score) << c.a << " / " << c.b;
    }
}

// withAudio false leaves the audio empty, which rules the track out whatever it would score.
TrackMeta candidate(const std::string& key, double bpm, double energy, const std::string& artist,
                    bool withAudio = true) {
    TrackMeta t;
    t.camelot = key;
    t.bpm = bpm;
    t.energy = energy;
    t.artist = artist;
    if (withAudio) t.audio.assign(2, 0.0f);
    return t;
}

struct AdapterFixture {
    juce::AudioFormatManager formats;
    EngineAdapter adapter{formats};
};

TEST(PickAutoDjNext, ScoresHarmonyTempoEnergyAndArtist) {
    AdapterFixture f;
    EXPECT_EQ(f.adapter.pickAutoDjNext(0), -1) << "empty catalogue";

    f.adapter.tracks = {candidate("8A", 128, 5, "me"),    // reference (engineId 0)
                        candidate("3B", 64, 5, "x"),      // 0 + 30 + 20 = 50
                        candidate("8A", 126, 5, "me"),    // 40 + 24 + 20 - 10 = 74
                        candidate("8A", 128, 5, "x", false),  // no audio: never picked
                        candidate("9A", 128, 5, "y")};    // 20 + 30 + 20 = 70
    // The argument is matched against engineId, while the result is an index into tracks.
    f.adapter.tracks[0].engineId = 0;
    EXPECT_EQ(f.adapter.pickAutoDjNext(0), 2);
    // With the 74-point track out, 70 beats 50.
    f.adapter.tracks[2].missing = true;
    EXPECT_EQ(f.adapter.pickAutoDjNext(0), 4);
}

TEST(PickAutoDjNext, TempoTermFoldsAndTiesGoToTheEarlierTrack) {
    AdapterFixture f;
    f.adapter.tracks = {candidate("1A", 126, 5, "r"), candidate("5B", 125, 5, "a"), candidate("5B", 125, 5, "b"),
                        candidate("5B", 140, 5, "c")};
    // No engineId matches: the first track is the reference.
    EXPECT_EQ(f.adapter.pickAutoDjNext(7), 1);
    // 126 against 125: about 27.6 points; 140 is 11 % away: none.
    f.adapter.tracks[1].bpm = 0;  // no tempo term
    // Track 1 keeps only its 20 energy points, while track 2 still has about 47.6.
    EXPECT_EQ(f.adapter.pickAutoDjNext(7), 2);
    // Energy gaps above 10 make the energy term negative.
    f.adapter.tracks = {candidate("1A", 126, 0, "r"), candidate("5B", 0, 25, "a"), candidate("5B", 0, 5, "b")};
    // Neither candidate has a tempo or a key that suits 1A, so the energy gap decides: 25 for
    // track 1, 5 for track 2.
    EXPECT_EQ(f.adapter.pickAutoDjNext(-1), 2);
}

TEST(PlaybackStateParse, KeysKindsAndDefaults) {
    PlaybackState s;
    ASSERT_TRUE(PlaybackState::parse(
        R"({"current": "A \"x\"", "next": "B", "queue_pos": 3.9, "queue_len": 5, "buffered_ahead_sec": 8.12,
            "transitions_rendered": 2, "last_transition": "lowend", "last_window_beats": 6, "finished": true,
            "max_pull_ms": 3.4, "master_bpm": 126, "leg_start_frame": 12345678901, "leg_start_beat": 64})",
        s));
    EXPECT_EQ(s.current, "A \"x\"");
    EXPECT_EQ(s.queuePos, 3);
    EXPECT_EQ(s.queueLen, 5);
    EXPECT_DOUBLE_EQ(s.bufferedAheadSec, 8.12);
    EXPECT_EQ(s.lastTransition, "lowend");
    EXPECT_TRUE(s.finished);
    EXPECT_DOUBLE_EQ(s.masterBpm, 126.0);
    EXPECT_EQ(s.legStartFrame, 12345678901LL);
    EXPECT_EQ(s.legStartBeat, 64);

    PlaybackState missing;
    ASSERT_TRUE(PlaybackState::parse(R"({"queue_len": "7", "master_bpm": "fast"})", missing));
    EXPECT_EQ(missing.queuePos, -1) << "absent queue_pos keeps its default";
    EXPECT_EQ(missing.queueLen, 0) << "text is not a number";
    EXPECT_EQ(missing.masterBpm, 0.0);

    PlaybackState untouched;
    untouched.current = "kept";
    // Valid JSON that is not an object is refused like broken text, and a refusal must leave the
    // caller's state as it was.
    for (const char* bad : {"[1, 2]", "not json", "", "42"}) {
        EXPECT_FALSE(PlaybackState::parse(bad, untouched)) << bad;
        EXPECT_EQ(untouched.current, "kept") << bad;
    }
}

TEST(SmokeOptionsParse, SwitchTokens) {
    struct Case {
        const char* commandLine;
        const char* folder;
        int seconds;
    };
    // Both a folder and a seconds token must follow the switch, or neither is set; the last
    // complete switch wins. Seconds take the leading digits, so 12s gives 12 and abc gives 0.
    // Quotes group a folder with spaces and stay in the result.
    for (const Case& c : {Case{"--smoke /music 20", "/music", 20}, Case{"--smoke /music", "", 0},
                          Case{"/x --smoke", "", 0}, Case{"--smoke a 5 --smoke b 9", "b", 9},
                          Case{"--smoke /music abc", "/music", 0}, Case{"--smoke \"/my music\" 7", "\"/my music\"", 7},
                          Case{"--smoke /m 12s", "/m", 12}, Case{"", "", 0}, Case{"--smoke /m -4", "/m", -4}}) {
        const SmokeOptions o = SmokeOptions::parse(c.commandLine);
        EXPECT_EQ(o.folder, juce::String(c.folder)) << c.commandLine;
        EXPECT_EQ(o.seconds, c.seconds) << c.commandLine;
        // A folder alone does not enable the run: zero or negative seconds keep it off.
        EXPECT_EQ(o.enabled(), c.seconds > 0) << c.commandLine;
    }
}

}  // namespace
