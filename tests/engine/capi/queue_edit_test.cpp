// The listener edits the queue while the mix plays: what is rendered stays,
// what is still to come follows the edit, heard in the mix with planned
// transitions and no gap, and auto-DJ's picks stay where the queue says.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "click_mix.h"
#include "state_record.h"
#include "tone_library.h"

namespace {

using kelvo_capi_test::Handle;
using kelvo_capi_test::needs_of;
using kelvo_capi_test::picks_from;
using kelvo_capi_test::pull_frames;
using kelvo_capi_test::queue_of;
using kelvo_capi_test::state_of;
using kelvo_capi_test::tone_library;
using kelvo_capi_test::tracks_heard;

constexpr int kTracks = 8;
constexpr size_t kSecond = KELVO_SAMPLE_RATE;

std::vector<int> joined(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int set_coming(KelvoPlayer* p, const std::vector<int>& coming) {
    return kelvo_set_coming(p, coming.empty() ? nullptr : coming.data(), static_cast<int>(coming.size()));
}

// The first `n` different tracks of `tracks`, in order.
std::vector<int> first_distinct(const std::vector<int>& tracks, size_t n) {
    std::vector<int> out;
    for (int t : tracks)
        if (out.size() < n && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
    return out;
}

// Every pick named stands in the queue where it says, as a pick of that track.
void expect_picks_in_queue(KelvoPlayer* p, const std::string& what) {
    const std::vector<int> queue = queue_of(p);
    for (const KelvoAutoDjPick& pick : picks_from(p)) {
        ASSERT_GE(pick.queue_pos, 0) << what;
        ASSERT_LT(static_cast<size_t>(pick.queue_pos), queue.size()) << what;
        EXPECT_EQ(queue[static_cast<size_t>(pick.queue_pos)], pick.track) << what << ", pick at " << pick.queue_pos;
    }
}

// Pulls until the mix ends, appending to `mix`; the mix must end.
void pull_to_end(KelvoPlayer* p, std::vector<float>& mix) {
    const std::vector<float> rest = pull_frames(p, 20 * 60 * kSecond, 4096);
    mix.insert(mix.end(), rest.begin(), rest.end());
    EXPECT_EQ(kelvo_finished(p), 1);
}

TEST(QueueArguments, RefusalsChangeNothing) {
    EXPECT_EQ(kelvo_queue(nullptr, nullptr, 0), -1);
    EXPECT_EQ(kelvo_set_coming(nullptr, nullptr, 0), -1);
    EXPECT_EQ(kelvo_withdraw_track(nullptr, 0), -1);

    Handle p = tone_library(4, 3, false);
    ASSERT_EQ(kelvo_withdraw_track(p.get(), 3), 1);
    ASSERT_EQ(kelvo_start(p.get()), 0);
    pull_frames(p.get(), 2 * kSecond, 4096);
    const std::vector<int> before = queue_of(p.get());
    ASSERT_EQ(before, (std::vector<int>{0, 1, 2}));

    int out[4] = {-7, -7, -7, -7};
    EXPECT_EQ(kelvo_queue(p.get(), nullptr, 2), -1) << "no room given";
    EXPECT_EQ(kelvo_queue(p.get(), out, -1), -1) << "a negative room";
    EXPECT_EQ(kelvo_queue(p.get(), out, 2), 3) << "too short: the length all the same";
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{0, 1, -7, -7}));

    struct Case {
        const char* what;
        std::vector<int> coming;
        int count;  // as passed; differs from coming's size only where the call is wrong
        bool null_list;
    };
    const Case cases[] = {
        {"a null list with entries", {}, 2, true}, {"a negative count", {1}, -1, false},
        {"a negative index", {1, -1}, 2, false},   {"an unknown index", {4}, 1, false},
        {"a withdrawn track", {1, 3}, 2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelvo_set_coming(p.get(), c.null_list ? nullptr : c.coming.data(), c.count), -1) << c.what;
        EXPECT_EQ(queue_of(p.get()), before) << c.what;
    }
    EXPECT_EQ(kelvo_withdraw_track(p.get(), -1), -1);
    EXPECT_EQ(kelvo_withdraw_track(p.get(), 4), -1);
    EXPECT_EQ(queue_of(p.get()), before);

    std::vector<float> mix;
    pull_to_end(p.get(), mix);
    const std::vector<int> one = {0};
    EXPECT_EQ(set_coming(p.get(), one), -1) << "the mix is over";
    EXPECT_EQ(queue_of(p.get()), before);
}

TEST(QueueEdits, BeforeTheStartTheWholeQueueIsTheListeners) {
    Handle p = tone_library(4, 2, false);
    const std::vector<int> coming = {3, 1};
    EXPECT_EQ(set_coming(p.get(), coming), 0);
    EXPECT_EQ(queue_of(p.get()), coming);
    EXPECT_EQ(set_coming(p.get(), {}), 0);
    EXPECT_TRUE(queue_of(p.get()).empty());
    EXPECT_EQ(set_coming(p.get(), coming), 0);
    ASSERT_EQ(kelvo_start(p.get()), 0);
    std::vector<float> mix;
    pull_to_end(p.get(), mix);
    EXPECT_EQ(tracks_heard(mix, 4), coming);
}

// Edited two seconds into the first track, long before its transition is
// rendered: the mix goes on with the new list, mixed in one transition after
// another, with no gap, and names the new next track as needed at once. The
// listener's own choice plays even where auto-DJ would call it too recent.
TEST(QueueEdits, DuringTheFirstTrackTheNewListIsWhatIsHeardNext) {
    struct Case {
        const char* what;
        std::vector<int> coming;
    };
    const Case cases[] = {
        {"another next track", {3, 1}},
        {"one to play next", {4, 1, 2}},
        {"the track playing, again after another", {5, 0}},
        {"nothing more: the mix ends with the first track", {}},
    };
    for (const Case& c : cases) {
        Handle p = tone_library(kTracks, 3, false);
        ASSERT_EQ(kelvo_start(p.get()), 0);
        std::vector<float> mix = pull_frames(p.get(), 2 * kSecond, 4096);
        ASSERT_EQ(queue_of(p.get()), (std::vector<int>{0, 1, 2})) << c.what;
        ASSERT_EQ(needs_of(p.get())[1], 1) << c.what;

        EXPECT_EQ(set_coming(p.get(), c.coming), 1) << c.what << ": after the track being rendered";
        EXPECT_EQ(queue_of(p.get()), joined({0}, c.coming)) << c.what;
        EXPECT_EQ(first_distinct(needs_of(p.get()), 3), first_distinct(joined({0}, c.coming), 3))
            << c.what << ": the new next tracks are named at once, soonest first";

        pull_to_end(p.get(), mix);
        EXPECT_EQ(tracks_heard(mix, kTracks), joined({0}, c.coming)) << c.what;
        EXPECT_EQ(state_of(p.get()).transitions_rendered, static_cast<double>(c.coming.size()))
            << c.what << ": each new track mixed in by a transition";
        // Its tones last 19.5 s, the first few of them under the track before.
        EXPECT_GT(kelvo_capi_test::last_track_heard_s(mix, kTracks), 15.0) << c.what << ": the last track plays out";
        EXPECT_LT(kelvo_capi_test::longest_silence_s(mix, mix.size() / 2 - 2 * kSecond), 0.02) << c.what;
    }
}

// A render record's buffered audio only shrinks across a pull while the
// transition is being stretched: nothing new joins the buffer until it is
// whole.
bool transition_in_the_making(KelvoPlayer* p, std::vector<float>& mix) {
    const kelvo_capi_test::StateRecord before = state_of(p);
    const std::vector<float> block = pull_frames(p, 1024, 1024);
    mix.insert(mix.end(), block.begin(), block.end());
    const kelvo_capi_test::StateRecord after = state_of(p);
    return before.transitions_rendered == 0 && after.transitions_rendered == 0 &&
           after.buffered_ahead_sec < before.buffered_ahead_sec && before.buffered_ahead_sec < 7.9;
}

// Once the transition into the next track has begun rendering, that track is
// part of the mix even if nobody heard it yet: it stays, and the edit
// follows it.
TEST(QueueEdits, ATransitionBegunKeepsItsIncomingTrack) {
    enum class When { Stretching, RenderedNotHeard };
    struct Case {
        const char* what;
        When when;
    };
    const Case cases[] = {
        {"while its transition is being stretched", When::Stretching},
        {"when it is rendered but not yet heard", When::RenderedNotHeard},
    };
    for (const Case& c : cases) {
        Handle p = tone_library(kTracks, 3, false);
        ASSERT_EQ(kelvo_start(p.get()), 0);
        std::vector<float> mix = pull_frames(p.get(), 3 * kSecond, 1024);
        if (c.when == When::Stretching) {
            bool making = false;
            while (!making && mix.size() / 2 < 12 * kSecond) making = transition_in_the_making(p.get(), mix);
            ASSERT_TRUE(making) << c.what;
            EXPECT_EQ(state_of(p.get()).queue_pos, 0) << c.what << ": still rendering the first track";
        } else {
            while (state_of(p.get()).queue_pos < 1 && mix.size() / 2 < 14 * kSecond) {
                const std::vector<float> block = pull_frames(p.get(), 1024, 1024);
                mix.insert(mix.end(), block.begin(), block.end());
            }
            ASSERT_EQ(state_of(p.get()).queue_pos, 1) << c.what;
            const size_t heard = mix.size() / 2;
            ASSERT_EQ(kelvo_capi_test::state_at(p.get(), heard).queue_pos, 0) << c.what << ": the first track heard";
        }
        const std::vector<int> coming = {5, 3};
        EXPECT_EQ(set_coming(p.get(), coming), 2) << c.what;
        EXPECT_EQ(queue_of(p.get()), (std::vector<int>{0, 1, 5, 3})) << c.what;
        pull_to_end(p.get(), mix);
        EXPECT_EQ(tracks_heard(mix, kTracks), (std::vector<int>{0, 1, 5, 3})) << c.what;
        EXPECT_EQ(state_of(p.get()).transitions_rendered, 3) << c.what;
        EXPECT_LT(kelvo_capi_test::longest_silence_s(mix, mix.size() / 2 - 2 * kSecond), 0.02) << c.what;
    }
}

// Auto-DJ keeps the queue two ahead; the listener edits what it queued. Alike
// in every term, the tracks rank by path, so each pick is the lowest-numbered
// track the variety rules and the listener's edits leave: after the first
// track, t1 then t2.
TEST(QueueEdits, PicksStandWhereTheQueueSaysAfterEveryEdit) {
    struct Case {
        const char* what;
        std::vector<int> coming;          // after the first track, for [0, 1, 2]
        std::vector<int> queue;           // then
        std::vector<int> pick_positions;  // the picks still named, in order
    };
    const Case cases[] = {
        {"one added at the end", {1, 2, 5}, {0, 1, 2, 5}, {1, 2}},
        {"one to play next", {5, 1, 2}, {0, 5, 1, 2}, {}},
        // Taken out, t2 does not come straight back: the next best does.
        {"the last pick taken out", {1}, {0, 1, 3}, {1, 2}},
        {"the first pick taken out", {2}, {0, 2, 3}, {2}},
        {"a pick replaced", {6, 2}, {0, 6, 2}, {}},
        {"the picks reordered", {2, 1}, {0, 2, 1}, {}},
        {"everything after the first track", {}, {0, 3, 4}, {1, 2}},
    };
    for (const Case& c : cases) {
        Handle p = tone_library(kTracks, 1, true);
        ASSERT_EQ(kelvo_start(p.get()), 0);
        pull_frames(p.get(), 2 * kSecond, 4096);
        ASSERT_EQ(queue_of(p.get()), (std::vector<int>{0, 1, 2})) << c.what;
        EXPECT_EQ(set_coming(p.get(), c.coming), 1) << c.what;
        EXPECT_EQ(queue_of(p.get()), c.queue) << c.what;
        std::vector<int> positions;
        for (const KelvoAutoDjPick& pick : picks_from(p.get())) positions.push_back(pick.queue_pos);
        EXPECT_EQ(positions, c.pick_positions) << c.what;
        expect_picks_in_queue(p.get(), c.what);

        // Three more tracks heard: auto-DJ goes on after the edit, and the
        // picks still say where they stand.
        std::vector<float> heard = pull_frames(p.get(), 75 * kSecond, 4096);
        const std::vector<int> queue = queue_of(p.get());
        const std::vector<int> order = tracks_heard(heard, kTracks);
        ASSERT_GE(order.size(), 4u) << c.what;
        EXPECT_EQ(order, std::vector<int>(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(order.size())))
            << c.what << ": heard as queued";
        expect_picks_in_queue(p.get(), c.what);
        EXPECT_EQ(picks_from(p.get()).size(), c.pick_positions.size() + queue.size() - c.queue.size())
            << c.what << ": every track queued since is a pick";
    }
}

}  // namespace
