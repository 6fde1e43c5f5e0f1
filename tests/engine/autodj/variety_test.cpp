// Auto-DJ's pick keeps the mix varied: no track again while it is recent,
// no artist twice in a row, while other tracks remain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autodj/variety.h"

using kelvo::TrackFeatures;

namespace {

// A track the mix plays for `seconds` (no grid: its whole length).
TrackFeatures track(int n, double seconds, const std::string& key = "8A", const std::string& artist = "") {
    TrackFeatures f;
    f.path = "t" + std::to_string(100 + n) + ".flac";  // paths sort as the numbers do
    f.duration_s = seconds;
    f.camelot = key;
    f.energy = 5;
    f.artist = artist.empty() ? "artist " + std::to_string(n) : artist;
    return f;
}

std::vector<TrackFeatures> library(int count, double seconds) {
    std::vector<TrackFeatures> tracks;
    for (int i = 0; i < count; ++i) tracks.push_back(track(i, seconds));
    return tracks;
}

std::vector<int> range(int from, int to) {
    std::vector<int> played;
    for (int i = from; i < to; ++i) played.push_back(i);
    return played;
}

int pick(const std::vector<TrackFeatures>& tracks, const std::vector<int>& played,
         const std::vector<std::string>& recent_artists = {}) {
    int index = -1;
    kelvo::ScoredCandidate scored;
    return kelvo::pick_varied_next(tracks, played, recent_artists, 0.1, index, scored) ? index : -1;
}

// Every track ranks alike here: ties go to the smaller path, so the pick is
// the first track the rule leaves in.
TEST(PickVariedNext, ARecentTrackIsNotPickedAgainWhileOthersRemain) {
    struct Case {
        const char* what;
        std::vector<TrackFeatures> tracks;
        std::vector<int> played;
        int expected;
    };
    // Ten-minute tracks: the last hour holds the last six, fewer than twenty.
    // Tracks 1, 2 and the last follow each other best by key.
    std::vector<TrackFeatures> hour = library(8, 600);
    for (TrackFeatures& t : hour) t.camelot = "3B";
    for (int best : {1, 2, 7}) hour[best].camelot = "8A";
    const Case cases[] = {
        // Three-minute tracks: twenty of them fill the hour.
        {"the last 20 of 25 tracks", library(25, 180), range(5, 25), 0},
        {"the last 20, an older track played again among them", library(25, 180),
         [] {
             std::vector<int> p = range(5, 25);
             p[3] = 0;
             return p;
         }(),
         1},
        {"the last hour: the sixth track back is recent, the seventh is not", hour, range(0, 8), 1},
        {"every track recent: the one heard longest ago", library(5, 180), {0, 1, 2, 3, 4}, 0},
        {"every track recent, the oldest heard again since", library(5, 180), {0, 1, 2, 3, 4, 0}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(pick(c.tracks, c.played), c.expected) << c.what;
}

TEST(PickVariedNext, TheSameArtistTwiceInARowOnlyWhenNoOtherIsLeft) {
    // The best follower by key shares the last track's artist.
    std::vector<TrackFeatures> tracks = {track(0, 180, "8A", "A"), track(1, 180, "8A", "A"), track(2, 180, "3B", "B")};
    EXPECT_EQ(pick(tracks, {0}), 2) << "another artist, though a worse key";
    tracks[2].artist = "A";
    EXPECT_EQ(pick(tracks, {0}), 1) << "only that artist left: the better key";
    // An empty artist is no artist: two such tracks may follow each other.
    tracks = {track(0, 180, "8A", ""), track(1, 180, "8A", ""), track(2, 180, "3B", "B")};
    tracks[0].artist.clear();
    tracks[1].artist.clear();
    EXPECT_EQ(pick(tracks, {0}), 1);
}

TEST(PickVariedNext, TheArtistPenaltyStillRanksWhatTheRulesLeave) {
    // Track 1, by an artist of the last three, loses ten points and still
    // leads track 2, which its key puts twenty behind: 40 + 20 - 10 against
    // 20 + 20 (no tempo without a grid).
    std::vector<TrackFeatures> tracks = {track(0, 180, "8A", "A"), track(1, 180, "8A", "C"), track(2, 180, "9A", "B")};
    int index = -1;
    kelvo::ScoredCandidate scored;
    ASSERT_TRUE(kelvo::pick_varied_next(tracks, {0}, {"C", "A"}, 0.1, index, scored));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(scored.artist_penalty, -10.0);
    EXPECT_EQ(scored.score, scored.harmony + scored.tempo + scored.energy + scored.artist_penalty);
    tracks[2].camelot = "8A";
    ASSERT_TRUE(kelvo::pick_varied_next(tracks, {0}, {"C", "A"}, 0.1, index, scored));
    EXPECT_EQ(index, 2) << "equal keys: the penalty decides";
}

TEST(PickVariedNext, NothingFollowsWithoutAnotherTrack) {
    EXPECT_EQ(pick(library(1, 180), {0}), -1);
    EXPECT_EQ(pick(library(3, 180), {}), -1) << "nothing to follow";
    EXPECT_EQ(pick(library(3, 180), {7}), -1) << "not a track";
    std::vector<TrackFeatures> copies = library(2, 180);
    copies[1].path = copies[0].path;
    EXPECT_EQ(pick(copies, {0}), -1) << "a second copy of the same file is the same track";
}

std::vector<bool> flags(size_t count, const std::vector<int>& set) {
    std::vector<bool> f(count, false);
    for (int i : set) f[static_cast<size_t>(i)] = true;
    return f;
}

// A barred track is never picked, however few others remain; a declined one
// only when nothing else may follow, and before a track the recency rule
// would keep out.
TEST(PickVariedNext, ExclusionsOnTopOfTheRules) {
    struct Case {
        const char* what;
        int tracks;
        std::vector<int> played;
        std::vector<int> barred;
        std::vector<int> declined;
        int expected;
        size_t flagged = 0;  // tracks the flags cover; 0: all
    };
    const Case cases[] = {
        {"the best barred: the next best", 5, {0}, {1}, {}, 2},
        {"every other barred: none", 3, {0}, {1, 2}, {}, -1},
        {"barred though it was heard longest ago", 4, {0, 1, 2, 3}, {0}, {}, 1},
        {"the best declined: the next best", 5, {0}, {}, {1}, 2},
        {"every other declined: the best of them", 3, {0}, {}, {1, 2}, 1},
        {"declined or recent: the recent one heard longest ago", 4, {0, 1, 2}, {}, {3}, 0},
        {"barred and declined: barred wins", 3, {0}, {1}, {1, 2}, 2},
        {"flags for fewer tracks than there are", 4, {0}, {1}, {2}, 3, 3},
    };
    for (const Case& c : cases) {
        const std::vector<TrackFeatures> tracks = library(c.tracks, 180);
        kelvo::PickExclusions excluded;
        const size_t flagged = c.flagged > 0 ? c.flagged : tracks.size();
        excluded.barred = flags(flagged, c.barred);
        excluded.declined = flags(flagged, c.declined);
        int index = -1;
        kelvo::ScoredCandidate scored;
        const bool picked = kelvo::pick_varied_next(tracks, c.played, {}, 0.1, index, scored, excluded);
        EXPECT_EQ(picked ? index : -1, c.expected) << c.what;
    }
}

TEST(PlayedSeconds, TheMixedPartAtTheTracksOwnTempoOrItsLength) {
    TrackFeatures f = track(0, 300);
    EXPECT_EQ(kelvo::played_seconds(f), 300);
    f.has_bpm = true;
    f.bpm = 120;
    f.mix_in_beat = 16;
    f.mix_out_beat = 256;
    EXPECT_DOUBLE_EQ(kelvo::played_seconds(f), 120.0);
}

}  // namespace
