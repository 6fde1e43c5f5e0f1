// The listener's transition preference inside the player, where the plan of
// the current leg and a transition being stretched can be seen: what a new
// preference changes, and what it must leave alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mix/planner.h"
#include "player/player.h"
#include "player_fixture.h"

using kelvo::Player;
using kelvo::PlayerConfig;
using kelvo::TransitionType;
using kelvo_player_test::Fixture;
using kelvo_player_test::kFpb;

namespace {

std::vector<Player::Piece> transitions_of(const Fixture& f) {
    std::vector<Player::Piece> found;
    for (const Player::Piece& p : f.seen)
        if (p.is_transition) found.push_back(p);
    return found;
}

// Pulls device-sized blocks until `done` holds; false when the mix ran out first.
template <typename Condition>
bool pull_until(Fixture& f, Condition done) {
    while (!done())
        if (f.pull_frames(1024) == 0) return false;
    return true;
}

// a and b mix out on their beat 20, and the planner blends each pair of
// these measured tracks over eight beats.
void add_three(Fixture& f, int b_mix_out) {
    f.add("a", 60, 20);
    f.add("b", 60, b_mix_out);
    f.add("c", 40, 0);
    ASSERT_TRUE(f.player.set_queue({0, 1, 2}));
}

TEST(PlayerTransitionPreference, ATransitionBeingStretchedKeepsItsPlan) {
    Fixture f;
    add_three(f, 20);
    f.player.start();
    ASSERT_TRUE(pull_until(f, [&] { return f.player.render_beat() == f.player.leg_end_beat(); }));
    f.pull_frames(4 * 1024);
    ASSERT_TRUE(f.player.logs().empty()) << "a -> b is still being stretched";
    ASSERT_EQ(f.player.render_beat(), 14);

    ASSERT_TRUE(f.player.set_transition_preference(TransitionType::HardCut, 2, 0));
    f.pull_frames(100'000'000);
    ASSERT_TRUE(f.player.finished());
    const std::vector<kelvo::TransitionLog>& logs = f.player.logs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].type, "beatmatched");
    EXPECT_EQ(logs[0].window_beats, 8);
    EXPECT_EQ(logs[1].type, "hardcut");
    EXPECT_EQ(logs[1].window_beats, 6);
    const std::vector<Player::Piece> transitions = transitions_of(f);
    ASSERT_EQ(transitions.size(), 2u);
    EXPECT_EQ(transitions[0].window_start_frame - transitions[0].start_frame, static_cast<size_t>(6 * kFpb))
        << "the lead-in it began with";
    // b entered on its beat 0 and played eight beats of blend and the six
    // after them it began with; two beats of lead-in then end its part.
    EXPECT_EQ(transitions[1].beat, 20 - 2);
    EXPECT_EQ(transitions[1].window_start_frame - transitions[1].start_frame, static_cast<size_t>(2 * kFpb));
}

// b's part begins on its beat 14, too late for six beats of lead-in before its
// mix-out beat 10: its transition is due at once, with the whole lead-in.
// The same preference again, just then, must not move that window.
TEST(PlayerTransitionPreference, TheSamePreferenceAgainChangesNothing) {
    Fixture reference;
    add_three(reference, 10);
    reference.player.start();
    reference.pull_frames(100'000'000);

    Fixture f;
    add_three(f, 10);
    f.player.start();
    ASSERT_TRUE(pull_until(f, [&] { return f.player.logs().size() == 1; }));
    ASSERT_EQ(f.player.render_beat(), 14);
    ASSERT_EQ(f.player.leg_end_beat(), 14) << "the transition is due but not begun";
    ASSERT_TRUE(f.player.set_transition_preference(TransitionType::Structure, 6, 6));
    EXPECT_EQ(f.player.leg_end_beat(), 14);
    f.pull_frames(100'000'000);

    const std::vector<Player::Piece> expected = transitions_of(reference);
    const std::vector<Player::Piece> transitions = transitions_of(f);
    ASSERT_EQ(transitions.size(), 2u);
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(transitions[1].beat, 14);
    EXPECT_EQ(transitions[1].window_start_frame, expected[1].window_start_frame);
    EXPECT_EQ(transitions[1].window_start_frame - transitions[1].start_frame, static_cast<size_t>(6 * kFpb));
}

TEST(PlayerTransitionPreference, AutoDjPlaysTheKindAskedForAndAskingDoesNotQueueMore) {
    PlayerConfig config;
    config.auto_dj = true;
    Fixture f(config);
    ASSERT_TRUE(f.add_auto_dj_library());
    ASSERT_TRUE(f.player.set_transition_preference(TransitionType::Echo, 6, 6));
    f.player.start();
    ASSERT_TRUE(pull_until(f, [&] { return f.player.logs().size() == 2; }));

    const size_t queued = f.player.queue().size();
    ASSERT_TRUE(f.player.set_transition_preference(TransitionType::Chop, 4, 2));
    EXPECT_EQ(f.player.queue().size(), queued) << "the next track was chosen already";
    ASSERT_TRUE(pull_until(f, [&] { return f.player.logs().size() == 5; }));
    const std::vector<kelvo::TransitionLog>& logs = f.player.logs();
    EXPECT_EQ(logs[0].type, "echo");
    EXPECT_EQ(logs[1].type, "echo");
    // The third was planned anew, the ones after it for tracks auto-DJ chose
    // after the change.
    EXPECT_EQ(logs[2].type, "chop");
    EXPECT_EQ(logs[3].type, "chop");
    EXPECT_EQ(logs[4].type, "chop");
}

TEST(PlayerTransitionPreference, BeatCountsOutsideTheirRangeAreRefused) {
    Fixture f;
    add_three(f, 20);
    f.player.start();
    const int leg_end = f.player.leg_end_beat();
    const int refused[][2] = {{1, 6}, {33, 6}, {6, -1}, {6, 33}};
    for (const auto& beats : refused) {
        EXPECT_FALSE(f.player.set_transition_preference(TransitionType::Echo, beats[0], beats[1]))
            << beats[0] << ", " << beats[1];
        EXPECT_EQ(f.player.leg_end_beat(), leg_end);
    }
    EXPECT_FALSE(f.player.set_transition_preference(static_cast<TransitionType>(42), 6, 6));
    f.pull_frames(100'000'000);
    EXPECT_EQ(f.player.logs()[0].type, "beatmatched");
}

}  // namespace
