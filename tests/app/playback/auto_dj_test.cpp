// Auto-DJ's choice of the next track from the catalogue.
#include <gtest/gtest.h>

#include "catalogue/AutoDjPick.h"
#include "kelvo/camelot.h"

using quorvel::pickAutoDjNext;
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
        EXPECT_EQ(kelvo::harmony_score(c.a, c.b), c.score) << c.a << " / " << c.b;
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

TEST(PickAutoDjNext, ScoresHarmonyTempoEnergyAndArtist) {
    EXPECT_EQ(pickAutoDjNext({}, ""), -1) << "empty catalogue";

    std::vector<TrackMeta> tracks = {candidate("8A", 128, 5, "me"),       // reference
                                     candidate("3B", 64, 5, "x"),         // 0 + 30 + 20 = 50
                                     candidate("8A", 126, 5, "me"),       // 40 + 24 + 20 - 10 = 74
                                     candidate("8A", 128, 5, "x", true),  // a placeholder: never picked
                                     candidate("9A", 128, 5, "y")};       // 20 + 30 + 20 = 70
    EXPECT_EQ(pickAutoDjNext(tracks, tracks[0].id), 2);
    tracks[2].missing = true;
    EXPECT_EQ(pickAutoDjNext(tracks, tracks[0].id), 4);
    // Following the last pick instead: the reference is the track of that id.
    EXPECT_EQ(pickAutoDjNext(tracks, tracks[4].id), 0);
}

TEST(PickAutoDjNext, TempoTermFoldsAndTiesGoToTheEarlierTrack) {
    std::vector<TrackMeta> tracks = {candidate("1A", 126, 5, "r"), candidate("5B", 125, 5, "a"),
                                     candidate("5B", 125, 5, "b"), candidate("5B", 140, 5, "c")};
    // No track has that id: the first track is the reference.
    EXPECT_EQ(pickAutoDjNext(tracks, "/nowhere.flac"), 1);
    // 126 against 125: about 27.6 points; 140 is 11 % away: none.
    tracks[1].bpm = 0;  // no tempo term
    EXPECT_EQ(pickAutoDjNext(tracks, ""), 2);
    // Energy gaps above 10 make the energy term negative.
    tracks = {candidate("1A", 126, 0, "r"), candidate("5B", 0, 25, "a"), candidate("5B", 0, 5, "b")};
    EXPECT_EQ(pickAutoDjNext(tracks, ""), 2);
}

}  // namespace
