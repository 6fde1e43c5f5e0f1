/*
 * Checks how kelvo::rank_next scores candidates against the current track and orders them. Records
 * built in memory go through a wrapper that fixes the tempo tolerance at 0.1, and the tests read
 * back the separate terms, their total and the resulting order. Results point at the caller's own
 * records, so identity is checked by address and the records must outlive the ranking.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autodj/ranking.h"

using kelvo::ScoredCandidate;
using kelvo::TrackFeatures;

namespace {

// A tempo of 0 or less yields a record without a tempo, because the flag is derived from the
// number. The default artist is absent from the recent lists used here, so it draws no penalty.
TrackFeatures track(const std::string& path, double bpm, const std::string& key, double energy,
                    const std::string& artist = "other") {
    TrackFeatures f;
    f.path = path;
    f.has_bpm = bpm > 0;
    f.bpm = bpm;
    f.camelot = key;
    f.energy = energy;
    f.artist = artist;
    f.analyser_version = 1;  // the ranking does not look at the analyser version
    return f;
}

std::vector<ScoredCandidate> rank(const TrackFeatures& current, const std::vector<const TrackFeatures*>& candidates,
                                  const std::vector<std::string>& recent = {}) {
    return kelvo::rank_next(current, candidates, recent, 0.1);
}

TEST(RankNext, TermsAndTotal) {
    const TrackFeatures current = track("cur.mp3", 126, "8A", 8, "me");
    struct Case {
        const char* name;
        TrackFeatures candidate;
        double tempo, harmony, energy, penalty;
    };
    // The tempo term falls linearly from 30 to 0 at a 10% gap: 132.3 / 126 is 5% faster and earns
    // 15, while 139 / 126 is 10.3% faster and earns 0. Half tempo counts as a match, so 63 against
    // 126 keeps the full 30.
    const std::vector<Case> cases = {
        {"perfect follower", track("a", 126, "8A", 8), 30, 40, 20, 0},
        {"five percent faster", track("a", 132.3, "8B", 8), 15, 30, 20, 0},
        {"just over the gap", track("a", 139, "9A", 8), 0, 20, 20, 0},
        {"half tempo", track("a", 63, "1B", 8), 30, 0, 20, 0},
        {"no tempo", track("a", 0, "8A", 8), 0, 40, 20, 0},
        {"energies 8 and 3", track("a", 126, "8A", 3), 30, 40, 10, 0},
        {"same artist", track("a", 126, "8A", 8, "me"), 30, 40, 20, -10},
    };
    for (const Case& c : cases) {
        const auto ranked = rank(current, {&c.candidate}, {"me"});
        ASSERT_EQ(ranked.size(), 1u) << c.name;
        const ScoredCandidate& s = ranked[0];
        EXPECT_EQ(s.candidate, &c.candidate) << c.name;
        EXPECT_NEAR(s.tempo, c.tempo, 1e-9) << c.name;
        EXPECT_EQ(s.harmony, c.harmony) << c.name;
        EXPECT_NEAR(s.energy, c.energy, 1e-9) << c.name;
        EXPECT_EQ(s.artist_penalty, c.penalty) << c.name;
        EXPECT_NEAR(s.score, c.tempo + c.harmony + c.energy + c.penalty, 1e-9) << c.name;
    }
}

TEST(RankNext, EnergyTermIsClampedAtZero) {
    struct Case {
        double a, b, term;
    };
    // The term is 20 minus twice the energy difference: 9.5 against 0 gives 1, and 0 against 25
    // would give -30 but stops at 0.
    for (const Case& c : {Case{8, 3, 10}, Case{9.5, 0, 1}, Case{10, 0, 0}, Case{0, 25, 0}}) {
        const TrackFeatures current = track("cur", 0, "", c.a);
        const TrackFeatures candidate = track("x", 0, "", c.b);
        EXPECT_NEAR(rank(current, {&candidate})[0].energy, c.term, 1e-9) << c.a << " " << c.b;
    }
}

TEST(RankNext, TempoNeedsBothSidesToCarryATempo) {
    TrackFeatures current = track("cur", 126, "", 5);
    // The bpm stays at 126 on both sides, so only the flag can bring the term to zero.
    current.has_bpm = false;
    const TrackFeatures candidate = track("x", 126, "", 5);
    EXPECT_EQ(rank(current, {&candidate})[0].tempo, 0.0);
}

TEST(RankNext, EmptyArtistIsNeverPenalised) {
    const TrackFeatures current = track("cur", 126, "8A", 8, "");
    const TrackFeatures nameless = track("a", 126, "8A", 8, "");
    const TrackFeatures repeated = track("b", 126, "8A", 8, "dj");
    // The empty string is itself in the recent list, so a plain lookup would match the nameless
    // track.
    const auto ranked = rank(current, {&nameless, &repeated}, {"", "dj"});
    ASSERT_EQ(ranked.size(), 2u);
    EXPECT_EQ(ranked[0].candidate, &nameless);
    EXPECT_EQ(ranked[0].artist_penalty, 0.0);
    EXPECT_EQ(ranked[1].artist_penalty, -10.0);
}

TEST(RankNext, SkipsNullsAndTheCurrentPathAndOrdersTiesByPath) {
    const TrackFeatures current = track("cur.mp3", 126, "8A", 8);
    const TrackFeatures copy_of_current = track("cur.mp3", 126, "8A", 8);
    const TrackFeatures b = track("b.mp3", 126, "8A", 8);
    const TrackFeatures a_mp3 = track("a.mp3", 126, "8A", 8);
    const TrackFeatures a = track("a", 126, "8A", 8);
    const TrackFeatures best_worse_path = track("z.mp3", 126, "8A", 8);
    const TrackFeatures weaker = track("0.mp3", 126, "3B", 8);
    // The twins share path and score, so only their place in the input can separate them.
    const TrackFeatures twin1 = track("same", 126, "8A", 1);
    const TrackFeatures twin2 = track("same", 126, "8A", 1);
    const auto ranked =
        rank(current, {&b, nullptr, &copy_of_current, &weaker, &twin1, &a_mp3, &best_worse_path, &a, &twin2});
    // Four full matches score 90 and sort by path. The twins lose 14 for an energy gap of 7 and
    // score 76, and the weaker track comes last on its key although its path sorts first.
    const std::vector<const TrackFeatures*> expected = {&a, &a_mp3, &b, &best_worse_path, &twin1, &twin2, &weaker};
    ASSERT_EQ(ranked.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(ranked[i].candidate, expected[i]) << i;
}

TEST(RankNext, NothingToOffer) {
    const TrackFeatures current = track("cur", 126, "8A", 8);
    EXPECT_TRUE(rank(current, {}).empty());
    // The current track is its own only candidate, and dropping it leaves an empty result, not an
    // error.
    EXPECT_TRUE(rank(current, {&current}).empty());
}

}  // namespace
