// Auto-DJ through the C interface: the player keeps its queue going with its
// own picks, mixed in with planned transitions, read ahead well before they
// are heard, and varied; it can be switched during the mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "click_mix.h"

namespace {

using kelvo_capi_test::Handle;
using kelvo_capi_test::measured_record;
using kelvo_capi_test::new_player;
using kelvo_capi_test::state_of;

// `count` tracks of 48 beats at 120 bpm in one key, mixed out at beat 40:
// legs of about 17 s, shorter than the 30 s a pick is to be read ahead by.
// Alike in every term, they rank by path: t0, t1, ...
Handle library_of(int count, bool auto_dj, int queued = 1) {
    Handle p = new_player();
    for (int i = 0; i < count; ++i) {
        const std::string id = "t" + std::to_string(i);
        EXPECT_EQ(kelvo_capi_test::add_clicks(p.get(), id.c_str(), 48, measured_record(id, 40).c_str()), i);
    }
    std::vector<int> queue;
    for (int i = 0; i < queued; ++i) queue.push_back(i);
    EXPECT_EQ(kelvo_set_queue(p.get(), queue.data(), queued), 0);
    EXPECT_EQ(kelvo_set_auto_dj(p.get(), auto_dj ? 1 : 0), 1);
    return p;
}

std::vector<KelvoAutoDjPick> picks_of(KelvoPlayer* p, int from = 0) {
    const int count = kelvo_auto_dj_picks(p, from, nullptr, 0);
    std::vector<KelvoAutoDjPick> picks(static_cast<size_t>(std::max(count, 0)));
    EXPECT_EQ(kelvo_auto_dj_picks(p, from, picks.data(), count), count);
    return picks;
}

std::vector<int> needed(KelvoPlayer* p) {
    const int count = kelvo_needed_tracks(p, nullptr, 0);
    std::vector<int> out(static_cast<size_t>(std::max(count, 0)));
    EXPECT_EQ(kelvo_needed_tracks(p, out.data(), count), count);
    return out;
}

TEST(AutoDjArguments, RefusalsChangeNothing) {
    EXPECT_EQ(kelvo_set_auto_dj(nullptr, 1), -1);
    EXPECT_EQ(kelvo_auto_dj_picks(nullptr, 0, nullptr, 0), -1);
    Handle p = library_of(3, true);
    KelvoAutoDjPick pick{};
    EXPECT_EQ(kelvo_auto_dj_picks(p.get(), -1, &pick, 1), -1);
    EXPECT_EQ(kelvo_auto_dj_picks(p.get(), 0, nullptr, 1), -1);
    EXPECT_EQ(kelvo_auto_dj_picks(p.get(), 0, &pick, -1), -1);
    EXPECT_EQ(kelvo_auto_dj_picks(p.get(), 0, nullptr, 0), 0) << "nothing picked before the start";
}

// Six tracks, a queue of one: the mix goes on through all of them, each pick
// mixed in by a transition, none twice before every other has played, and
// from the second pick on (the first follows the user's track, whose leg is
// all the time there is) each named as needed at least 30 s before its
// transition begins: its lead-in, six beats before its window.
TEST(AutoDjMix, KeepsTheMixGoingWithPlannedTransitionsEveryTrackOnce) {
    Handle p = library_of(6, true);
    ASSERT_EQ(kelvo_start(p.get()), 0);
    std::map<int, size_t> first_named;   // track: the read frame it was first needed at
    std::map<int, size_t> window_begun;  // transitions: the frame their window begins at
    size_t frame = 0;
    std::vector<float> block(4096 * 2);
    while (window_begun.size() < 6 && frame < 10 * 60 * static_cast<size_t>(KELVO_SAMPLE_RATE)) {
        const int n = kelvo_pull(p.get(), block.data(), 4096);
        ASSERT_GT(n, 0) << "the mix ended at frame " << frame;
        frame += static_cast<size_t>(n);
        for (int t : needed(p.get())) first_named.emplace(t, frame);
        // Pulled without a buffer of its own: the frame read is the one heard.
        const kelvo_capi_test::StateRecord s = kelvo_capi_test::state_at(p.get(), frame);
        ASSERT_FALSE(s.finished);
        if (s.transitions_rendered > 0) window_begun.emplace(static_cast<int>(s.transitions_rendered), frame);
    }
    ASSERT_EQ(window_begun.size(), 6u);

    const std::vector<KelvoAutoDjPick> picks = picks_of(p.get());
    ASSERT_GE(picks.size(), 6u);
    std::vector<int> order = {0};
    for (size_t i = 0; i < picks.size(); ++i) {
        EXPECT_EQ(picks[i].queue_pos, static_cast<int>(i) + 1) << "the queue of one, then the picks";
        order.push_back(picks[i].track);
        EXPECT_EQ(picks[i].harmony, 40.0);
        EXPECT_EQ(picks[i].total, picks[i].harmony + picks[i].tempo + picks[i].energy + picks[i].artist_penalty);
    }
    EXPECT_EQ(std::set<int>(order.begin(), order.begin() + 6).size(), 6u) << "every track once";
    EXPECT_EQ(order[6], 0) << "then the one heard longest ago";
    const double lead_in_s = 6 * 0.5;
    for (int k = 2; k <= 5; ++k) {
        const int track = order[static_cast<size_t>(k)];
        ASSERT_TRUE(first_named.count(track)) << track;
        const double lead_s =
            (static_cast<double>(window_begun[k]) - first_named[track]) / KELVO_SAMPLE_RATE - lead_in_s;
        EXPECT_GE(lead_s, 30.0) << "track " << track << ", transition " << k;
    }
}

TEST(AutoDjMix, TurnedOnInTheLastTrackThatTrackGainsATransition) {
    Handle p = library_of(2, false);
    ASSERT_EQ(kelvo_start(p.get()), 0);
    kelvo_capi_test::pull_frames(p.get(), 3 * KELVO_SAMPLE_RATE, 4096);
    ASSERT_EQ(kelvo_set_auto_dj(p.get(), 1), 1);
    kelvo_capi_test::pull_frames(p.get(), 40 * KELVO_SAMPLE_RATE, 4096);
    const kelvo_capi_test::StateRecord s = state_of(p.get());
    EXPECT_GE(s.transitions_rendered, 1) << "mixed into the pick, not ended";
    const std::vector<KelvoAutoDjPick> picks = picks_of(p.get());
    ASSERT_FALSE(picks.empty());
    EXPECT_EQ(picks.front().queue_pos, 1);
    EXPECT_EQ(picks.front().track, 1);
}

TEST(AutoDjMix, TurnedOffThePicksQueuedStayAndNoMoreAreAdded) {
    Handle p = library_of(5, true);
    ASSERT_EQ(kelvo_start(p.get()), 0);
    kelvo_capi_test::pull_frames(p.get(), 3 * KELVO_SAMPLE_RATE, 4096);
    ASSERT_EQ(kelvo_set_auto_dj(p.get(), 0), 1);
    const size_t queued = picks_of(p.get()).size();
    EXPECT_EQ(queued, 2u) << "two ahead of the track rendered";
    kelvo_capi_test::pull_frames(p.get(), 20 * 60 * KELVO_SAMPLE_RATE, 4096);
    const kelvo_capi_test::StateRecord s = state_of(p.get());
    EXPECT_TRUE(s.finished);
    EXPECT_EQ(s.transitions_rendered, static_cast<double>(queued)) << "into each pick queued, then the end";
    EXPECT_EQ(picks_of(p.get()).size(), queued);
}

// Five tracks alike but for energy (3 to 7, the first 5): the first pick
// after the first track goes the way asked, its energy term aimed.
TEST(AutoDjEnergy, TheFirstPickGoesTheWayAsked) {
    EXPECT_EQ(kelvo_set_auto_dj_energy(nullptr, "build"), -1);
    struct Case {
        const char* direction;
        int answer;
        double sign;  // of the pick's energy against the first track's; 0: one step either way
    };
    const Case cases[] = {
        {"keep", 1, 0.0}, {"build", 1, 1.0}, {"wind_down", 1, -1.0}, {"up", -1, 0.0}, {nullptr, -1, 0.0},
    };
    const double energies[] = {5, 3, 4, 6, 7};
    for (const Case& c : cases) {
        const std::string name = c.direction != nullptr ? c.direction : "null";
        Handle p = new_player();
        for (int i = 0; i < 5; ++i) {
            const std::string id = "t" + std::to_string(i);
            std::string record = measured_record(id, 40);
            record.replace(record.find("\"energy\": 5"), 11, "\"energy\": " + std::to_string(energies[i]));
            ASSERT_EQ(kelvo_capi_test::add_clicks(p.get(), id.c_str(), 48, record.c_str()), i);
        }
        const int first = 0;
        ASSERT_EQ(kelvo_set_queue(p.get(), &first, 1), 0);
        ASSERT_EQ(kelvo_set_auto_dj(p.get(), 1), 1);
        EXPECT_EQ(kelvo_set_auto_dj_energy(p.get(), c.direction), c.answer) << name;
        ASSERT_EQ(kelvo_start(p.get()), 0);
        const std::vector<KelvoAutoDjPick> picks = picks_of(p.get());
        ASSERT_FALSE(picks.empty()) << name;
        const double energy = energies[picks[0].track];
        if (c.sign == 0.0) {
            EXPECT_EQ(std::abs(energy - 5.0), 1.0) << name << ": the nearest energy";
            EXPECT_LE(picks[0].energy, 20.0) << name;
        } else {
            EXPECT_EQ(c.sign * (energy - 5.0), 1.0) << name << ": a step the way asked";
            EXPECT_EQ(picks[0].energy, 40.0 * (1.0 - 0.75 / 3.0)) << name << ": aimed 0.25 from the first track";
        }
    }
}

}  // namespace
