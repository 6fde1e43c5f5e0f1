// Tracks added without audio, their audio lent later and taken back: the
// mix must be the one the player makes with all audio given at once, while
// only the tracks it names as needed hold audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "click_mix.h"
#include "engine/synthetic_tracks.h"

namespace {

using kelvo_capi_test::Handle;
using kelvo_capi_test::measured_record;
using kelvo_capi_test::new_player;
using kelvo_capi_test::state_of;

// Counts the player's hand-backs of one lent block.
struct Lender {
    std::vector<float> audio;
    int released = 0;
    static void release(void* context) { ++static_cast<Lender*>(context)->released; }
};

struct QueuedTrack {
    std::string id;
    std::vector<float> audio;
    double bpm;
    std::string record;
};

// Six tracks of 120 beats (legs longer than the 30 s kept behind plus the lead), two of them off the master tempo so
// that the mix stretches, with mix-out points that end each leg early.
std::vector<QueuedTrack> six_tracks() {
    const double tempi[] = {120, 120, 124, 120, 117, 120};
    std::vector<QueuedTrack> tracks;
    for (int i = 0; i < 6; ++i) {
        const std::string id = "t" + std::to_string(i);
        std::string record = measured_record(id, 108);
        record.replace(record.find("\"bpm\": 120"), 10, "\"bpm\": " + std::to_string(tempi[i]));
        tracks.push_back(
            {id, kelvo_test::click_track(id, tempi[i], 0.0, 120 * 60.0 / tempi[i] + 0.1).samples, tempi[i], record});
    }
    return tracks;
}

void queue_all(KelvoPlayer* p, int count) {
    std::vector<int> queue(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) queue[static_cast<size_t>(i)] = i;
    ASSERT_EQ(kelvo_set_queue(p, queue.data(), count), 0);
}

std::vector<int> needed_tracks(KelvoPlayer* p) {
    const int count = kelvo_needed_tracks(p, nullptr, 0);
    std::vector<int> needed(static_cast<size_t>(std::max(count, 0)), -1);
    EXPECT_EQ(kelvo_needed_tracks(p, needed.data(), count), count);
    return needed;
}

// A started player with every track given its audio at once, in order.
Handle started_with_audio(const std::vector<QueuedTrack>& tracks) {
    Handle p = new_player();
    for (const QueuedTrack& t : tracks)
        kelvo_add_track(p.get(), t.id.c_str(), t.audio.data(), kelvo_capi_test::frames_of(t.audio), 2, t.record.c_str(),
                        t.bpm, 0.0, 0);
    queue_all(p.get(), static_cast<int>(tracks.size()));
    kelvo_start(p.get());
    return p;
}

std::vector<float> mix_given_at_once(const std::vector<QueuedTrack>& tracks) {
    Handle p = started_with_audio(tracks);
    return kelvo_capi_test::pull_frames(p.get(), 1u << 30, 4096);
}

TEST(AudioOnDemandArguments, RefusalsLeaveTheAudioWithTheCaller) {
    Lender lender{kelvo_capi_test::clicks(40)};  // outlives the player, which may hand it back
    Handle p = new_player();
    const int frames = kelvo_capi_test::frames_of(lender.audio);
    const std::string record = measured_record("a", 0);
    EXPECT_EQ(kelvo_add_track_without_audio(nullptr, "a", frames, record.c_str(), 120, 0, 0), -1);
    EXPECT_EQ(kelvo_add_track_without_audio(p.get(), "a", 0, record.c_str(), 120, 0, 0), -1);
    EXPECT_EQ(kelvo_add_track_without_audio(p.get(), "a", -5, record.c_str(), 120, 0, 0), -1);
    ASSERT_EQ(kelvo_add_track_without_audio(p.get(), "a", frames, record.c_str(), 120, 0, 0), 0);
    ASSERT_EQ(kelvo_capi_test::add_clicks(p.get(), "b", 40, nullptr), 1);

    struct Case {
        const char* what;
        KelvoPlayer* player;
        int track;
        const float* samples;
        int frames;
        int answer;
    };
    const Case supplies[] = {
        {"no player", nullptr, 0, lender.audio.data(), frames, -1},
        {"no samples", p.get(), 0, nullptr, frames, -1},
        {"no frames", p.get(), 0, lender.audio.data(), 0, -1},
        {"negative track", p.get(), -1, lender.audio.data(), frames, -1},
        {"unknown track", p.get(), 2, lender.audio.data(), frames, -1},
        {"a track given its audio when added", p.get(), 1, lender.audio.data(), frames, 0},
    };
    for (const Case& c : supplies)
        EXPECT_EQ(kelvo_supply_audio(c.player, c.track, c.samples, c.frames, Lender::release, &lender), c.answer)
            << c.what;
    EXPECT_EQ(lender.released, 0) << "a refused supply released the caller's audio";

    EXPECT_EQ(kelvo_release_audio(nullptr, 0), -1);
    EXPECT_EQ(kelvo_release_audio(p.get(), -1), -1);
    EXPECT_EQ(kelvo_release_audio(p.get(), 2), -1);
    EXPECT_EQ(kelvo_release_audio(p.get(), 0), 0) << "track 0 holds no audio yet";

    ASSERT_EQ(kelvo_supply_audio(p.get(), 0, lender.audio.data(), frames, Lender::release, &lender), 1);
    EXPECT_EQ(kelvo_supply_audio(p.get(), 0, lender.audio.data(), frames, Lender::release, &lender), 0)
        << "a second supply would leak the first";
    queue_all(p.get(), 1);
    EXPECT_EQ(state_of(p.get()).needs, std::vector<int>{0});
    EXPECT_EQ(kelvo_release_audio(p.get(), 0), 0) << "the queued track is needed";
    EXPECT_EQ(lender.released, 0);
    const int other_queue[] = {1};
    ASSERT_EQ(kelvo_set_queue(p.get(), other_queue, 1), 0);
    EXPECT_EQ(kelvo_release_audio(p.get(), 0), 1);
    EXPECT_EQ(lender.released, 1) << "the audio goes back as soon as nothing reads it";
    EXPECT_EQ(kelvo_release_audio(p.get(), 0), 0) << "released twice";
    EXPECT_EQ(lender.released, 1);
}

TEST(AudioOnDemandArguments, NeededTracksFillOnlyWhatTheCallerGives) {
    Handle p = new_player();
    for (const char* id : {"a", "b", "c", "d"})
        ASSERT_GE(kelvo_add_track_without_audio(p.get(), id, 40 * KELVO_SAMPLE_RATE, nullptr, 120, 0, 0), 0);
    int none[1] = {-7};
    EXPECT_EQ(kelvo_needed_tracks(p.get(), none, 1), 0) << "nothing is queued";
    EXPECT_EQ(none[0], -7);
    const int queue[] = {3, 1, 0, 2};
    ASSERT_EQ(kelvo_set_queue(p.get(), queue, 4), 0);

    struct Case {
        const char* what;
        KelvoPlayer* player;
        bool give_out;
        int max;
        int answer;
        std::vector<int> written;  // the rest of `out` stays -7
    };
    const Case cases[] = {
        {"no player", nullptr, true, 4, -1, {}},        {"no room given", p.get(), false, 2, -1, {}},
        {"a negative room", p.get(), true, -1, -1, {}}, {"only the count", p.get(), false, 0, 3, {}},
        {"too short", p.get(), true, 2, 3, {3, 1}},     {"room to spare", p.get(), true, 4, 3, {3, 1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int> out(4, -7);
        EXPECT_EQ(kelvo_needed_tracks(c.player, c.give_out ? out.data() : nullptr, c.max), c.answer) << c.what;
        std::vector<int> expected = c.written;
        expected.resize(4, -7);
        EXPECT_EQ(out, expected) << c.what;
    }
    EXPECT_EQ(state_of(p.get()).needs, (std::vector<int>{3, 1, 0})) << "the record names the same, in that order";
}

TEST(AudioOnDemandArguments, DestroyingThePlayerHandsBackWhatItHolds) {
    Lender lender{kelvo_capi_test::clicks(40)};
    {
        Handle p = new_player();
        ASSERT_EQ(
            kelvo_add_track_without_audio(p.get(), "a", kelvo_capi_test::frames_of(lender.audio), nullptr, 120, 0, 0),
            0);
        ASSERT_EQ(kelvo_supply_audio(p.get(), 0, lender.audio.data(), kelvo_capi_test::frames_of(lender.audio),
                                     Lender::release, &lender),
                  1);
        EXPECT_EQ(lender.released, 0);
    }
    EXPECT_EQ(lender.released, 1);
}

// The caller lends each track when the player first names it and takes it
// back as soon as the player stops naming it, as a bridge with a library too
// large for memory does.
TEST(AudioOnDemandMix, EqualsTheMixWithAllAudioGivenAtOnce) {
    const std::vector<QueuedTrack> tracks = six_tracks();
    const std::vector<float> reference = mix_given_at_once(tracks);
    ASSERT_GT(reference.size(), 6u * 60 * KELVO_SAMPLE_RATE) << "five transitions and most of six tracks";

    struct Expectation {
        const char* what;
        int frames_off;  // the length the player is told before the audio comes
    };
    for (const Expectation& e : {Expectation{"the exact length", 0}, Expectation{"a length 2 s too long", 88200},
                                 Expectation{"a length 3 s too short", -132300}}) {
        // Before the player: it hands the lenders their audio back when it goes.
        std::vector<Lender> lenders(tracks.size());
        Handle p = new_player();
        for (size_t i = 0; i < tracks.size(); ++i) {
            lenders[i].audio = tracks[i].audio;
            const int expected = kelvo_capi_test::frames_of(tracks[i].audio) + e.frames_off;
            ASSERT_EQ(kelvo_add_track_without_audio(p.get(), tracks[i].id.c_str(), expected, tracks[i].record.c_str(),
                                                    tracks[i].bpm, 0.0, 0),
                      static_cast<int>(i));
        }
        queue_all(p.get(), static_cast<int>(tracks.size()));

        std::set<int> lent;
        size_t most_held = 0;
        const auto follow_needs = [&] {
            // As a bridge does: from the typed list, which must name what
            // the record names.
            const std::vector<int> needs = needed_tracks(p.get());
            ASSERT_EQ(needs, state_of(p.get()).needs) << e.what;
            for (int t : needs) {
                if (lent.count(t)) continue;
                Lender& l = lenders[static_cast<size_t>(t)];
                ASSERT_EQ(kelvo_supply_audio(p.get(), t, l.audio.data(), kelvo_capi_test::frames_of(l.audio),
                                             Lender::release, &l),
                          1);
                lent.insert(t);
            }
            for (auto it = lent.begin(); it != lent.end();) {
                if (std::find(needs.begin(), needs.end(), *it) != needs.end()) {
                    ++it;
                    continue;
                }
                ASSERT_EQ(kelvo_release_audio(p.get(), *it), 1);
                it = lent.erase(it);
            }
            most_held = std::max(most_held, lent.size());
        };

        follow_needs();
        kelvo_start(p.get());
        std::vector<float> mix;
        std::vector<float> block(4096 * 2);
        for (;;) {
            follow_needs();
            const int n = kelvo_pull(p.get(), block.data(), 4096);
            if (n <= 0) break;
            mix.insert(mix.end(), block.begin(), block.begin() + n * 2);
        }
        EXPECT_EQ(state_of(p.get()).missing_audio, 0) << e.what;
        ASSERT_EQ(mix.size(), reference.size()) << e.what;
        size_t first_difference = mix.size();
        for (size_t i = 0; i < mix.size() && first_difference == mix.size(); ++i)
            if (mix[i] != reference[i]) first_difference = i;
        EXPECT_EQ(first_difference, mix.size()) << e.what << ": differs from frame " << first_difference / 2;
        // The track of the last 30 s, the one rendered and the two after it.
        EXPECT_LE(most_held, 4u) << e.what << ": the player asked for more than it plays soon";
        EXPECT_GE(lenders[0].released, 1) << e.what << ": the first track was never given back";
    }
}

// A library adds tracks while the mix plays. Each one added here, one per
// pull, lands while a transition is being stretched over several pulls, and
// the player's tracks move as they grow: the transition must not notice.
TEST(AudioOnDemandMix, TracksAddedDuringTheMixLeaveItUnchanged) {
    std::vector<QueuedTrack> tracks = six_tracks();
    tracks.resize(3);
    const std::vector<float> reference = mix_given_at_once(tracks);

    Handle p = started_with_audio(tracks);
    std::vector<float> mix;
    std::vector<float> block(4096 * 2);
    int added = 0;
    for (;;) {
        const int n = kelvo_pull(p.get(), block.data(), 4096);
        if (n <= 0) break;
        mix.insert(mix.end(), block.begin(), block.begin() + n * 2);
        const std::string id = "later" + std::to_string(added++);
        ASSERT_GE(kelvo_add_track_without_audio(p.get(), id.c_str(), 60 * KELVO_SAMPLE_RATE, nullptr, 120, 0, 0), 0);
    }
    EXPECT_EQ(state_of(p.get()).transitions_rendered, 2);
    ASSERT_EQ(mix.size(), reference.size());
    EXPECT_TRUE(mix == reference) << "a transition read something else once tracks were added";
}

// Audio that is not there when its track begins is heard as silence and
// counted; once supplied, the track is heard from the next piece on.
TEST(AudioOnDemandMix, AudioThatComesLateIsSilenceThenHeard) {
    const std::vector<float> audio = kelvo_capi_test::clicks(120);  // lent until the player goes
    Handle p = new_player();
    const std::string record = measured_record("late", 0);
    ASSERT_EQ(
        kelvo_add_track_without_audio(p.get(), "late", kelvo_capi_test::frames_of(audio), record.c_str(), 120, 0, 0),
        0);
    queue_all(p.get(), 1);
    kelvo_start(p.get());
    const std::vector<float> before = kelvo_capi_test::pull_frames(p.get(), 10 * KELVO_SAMPLE_RATE);
    ASSERT_GE(before.size(), 20u * KELVO_SAMPLE_RATE);
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), [](float x) { return x == 0.0f; }));
    EXPECT_EQ(state_of(p.get()).missing_audio, 1);

    ASSERT_EQ(kelvo_supply_audio(p.get(), 0, audio.data(), kelvo_capi_test::frames_of(audio), nullptr, nullptr), 1);
    const std::vector<float> after = kelvo_capi_test::pull_frames(p.get(), 40 * KELVO_SAMPLE_RATE);
    ASSERT_GT(after.size(), 20u * KELVO_SAMPLE_RATE);
    // What was rendered ahead before the supply still plays silent; the
    // clicks return within the player's 8 s lead.
    const auto heard = std::find_if(after.begin(), after.end(), [](float x) { return x != 0.0f; });
    ASSERT_NE(heard, after.end()) << "the supplied audio was never heard";
    EXPECT_LT(static_cast<size_t>(heard - after.begin()) / 2, 10u * KELVO_SAMPLE_RATE);
    EXPECT_EQ(state_of(p.get()).missing_audio, 1);
}

}  // namespace
