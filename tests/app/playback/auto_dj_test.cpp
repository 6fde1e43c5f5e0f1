// Auto-DJ's choice of the next track from the catalogue.
#include <gtest/gtest.h>

#include "playback/EngineAdapter.h"

using quorvel::EngineAdapter;
using quorvel::TrackMeta;

namespace {

TEST(HarmonyScore, CamelotCodes) {
    struct Case {
        const char* a;
        const char* b;
        int score;
    };
    for (const Case& c : {Case{"8A", "8A", 40}, Case{"8A", "8B", 30}, Case{"8A", "9A", 20}, Case{"12A", "1A", 20},
                          Case{"8A", "9B", 0}, Case{"13A", "1A", 0}, Case{"8C", "8A", 0}, Case{"A", "1A", 0},
                          Case{"", "", 0}, Case{"8a", "8a", 0}, Case{"0B", "1B", 0}}) {
        EXPECT_EQ(EngineAdapter::harmonyScore(c.a, c.b), c.score) << c.a << " / " << c.b;
    }
}

// Candidates need no audio, only a record and a file: a placeholder from the
// account's library (no file yet) is never picked.
TrackMeta candidate(const std::string& key, double bpm, double energy, const std::string& artist,
                    bool placeholder = false) {
    TrackMeta t;
    if (!placeholder) t.id = "/music/" + artist + "-" + key + "-" + std::to_string(bpm) + ".flac";
    t.camelot = key;
    t.bpm = bpm;
    t.energy = energy;
    t.artist = artist;
    return t;
}

struct AdapterFixture {
    juce::AudioFormatManager formats;
    EngineAdapter adapter{formats};
};

TEST(PickAutoDjNext, ScoresHarmonyTempoEnergyAndArtist) {
    AdapterFixture f;
    EXPECT_EQ(f.adapter.pickAutoDjNext(0), -1) << "empty catalogue";

    f.adapter.tracks = {candidate("8A", 128, 5, "me"),       // reference (engineId 0)
                        candidate("3B", 64, 5, "x"),         // 0 + 30 + 20 = 50
                        candidate("8A", 126, 5, "me"),       // 40 + 24 + 20 - 10 = 74
                        candidate("8A", 128, 5, "x", true),  // a placeholder: never picked
                        candidate("9A", 128, 5, "y")};       // 20 + 30 + 20 = 70
    f.adapter.tracks[0].engineId = 0;
    EXPECT_EQ(f.adapter.pickAutoDjNext(0), 2);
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
    EXPECT_EQ(f.adapter.pickAutoDjNext(7), 2);
    // Energy gaps above 10 make the energy term negative.
    f.adapter.tracks = {candidate("1A", 126, 0, "r"), candidate("5B", 0, 25, "a"), candidate("5B", 0, 5, "b")};
    EXPECT_EQ(f.adapter.pickAutoDjNext(-1), 2);
}

}  // namespace
