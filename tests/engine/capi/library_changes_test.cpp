// The library changes while the mix plays: a track added can be queued or
// picked and plays, without changing what was planned; a track withdrawn is
// never picked again and leaves what is still to come.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "click_mix.h"
#include "state_record.h"
#include "tone_library.h"

namespace {

using kelvo_capi_test::Handle;
using kelvo_capi_test::library_audio;
using kelvo_capi_test::needs_of;
using kelvo_capi_test::picks_from;
using kelvo_capi_test::pull_frames;
using kelvo_capi_test::queue_of;
using kelvo_capi_test::state_of;
using kelvo_capi_test::tone_library;
using kelvo_capi_test::tracks_heard;

constexpr size_t kSecond = KELVO_SAMPLE_RATE;

void append(std::vector<float>& mix, const std::vector<float>& more) {
    mix.insert(mix.end(), more.begin(), more.end());
}

size_t count_of(const std::vector<int>& tracks, int track) {
    return static_cast<size_t>(std::count(tracks.begin(), tracks.end(), track));
}

enum class Adding { WithAudio, WithoutAudio, WithoutTempo };

// A track with the tone library's track 3's tones, added the way `how` says.
int add_fourth(KelvoPlayer* p, Adding how, const std::vector<float>& audio, const std::string& id = "t3") {
    const std::string record =
        kelvo_capi_test::tone_record(id, kelvo_capi_test::kLibraryBpm, kelvo_capi_test::kLibraryMixOut, -9.0);
    const int frames = kelvo_capi_test::frames_of(audio);
    switch (how) {
        case Adding::WithAudio:
            return kelvo_add_track(p, id.c_str(), audio.data(), frames, 2, record.c_str(), 120.0, 0.0, 0);
        case Adding::WithoutAudio:
            return kelvo_add_track_without_audio(p, id.c_str(), frames, record.c_str(), 120.0, 0.0, 0);
        case Adding::WithoutTempo: return kelvo_add_track(p, id.c_str(), audio.data(), frames, 2, nullptr, 0.0, 0.0, 0);
    }
    return -1;
}

// Pulls up to `limit` frames or to the end, lending `track` its `audio` (unless null) as soon as
// the player names it.
std::vector<float> pull_lending(KelvoPlayer* p, int track, const std::vector<float>* audio, size_t limit) {
    std::vector<float> mix;
    bool lent = false;
    while (mix.size() / 2 < limit) {
        const std::vector<int> needs = needs_of(p);
        if (audio != nullptr && !lent && std::find(needs.begin(), needs.end(), track) != needs.end()) {
            EXPECT_EQ(kelvo_supply_audio(p, track, audio->data(), kelvo_capi_test::frames_of(*audio), nullptr, nullptr),
                      1);
            lent = true;
        }
        const std::vector<float> block = pull_frames(p, 4096, 4096);
        if (block.empty()) break;
        append(mix, block);
    }
    return mix;
}

// Added two seconds into the mix and queued, or picked by auto-DJ, the new
// track is mixed in and heard; its tempo, audio and place come as they
// would for a track there from the start.
TEST(LibraryChanges, ATrackAddedDuringTheMixIsQueuedOrPickedAndPlays) {
    struct Case {
        const char* what;
        Adding how;
        int library;   // tracks there at the start, the first two queued
        bool auto_dj;  // true: auto-DJ picks the new track, nothing is queued by hand
        std::vector<int> heard;
    };
    const Case cases[] = {
        {"with its audio, queued next", Adding::WithAudio, 3, false, {0, 3}},
        {"without audio, lent when named, queued next", Adding::WithoutAudio, 3, false, {0, 3}},
        {"without a usable tempo, queued next", Adding::WithoutTempo, 3, false, {0, 3}},
        // With one track, auto-DJ has nothing to pick until the new one comes.
        {"picked by an auto-DJ that had run out of tracks", Adding::WithAudio, 1, true, {0, 3}},
    };
    for (const Case& c : cases) {
        Handle p = tone_library(c.library, std::min(c.library, 2), c.auto_dj);
        ASSERT_EQ(kelvo_start(p.get()), 0);
        std::vector<float> mix = pull_frames(p.get(), 2 * kSecond, 4096);
        const std::vector<float> audio = library_audio(3);
        const int added = add_fourth(p.get(), c.how, audio);
        ASSERT_EQ(added, c.library) << c.what;
        if (!c.auto_dj) {
            const int coming[] = {added};
            ASSERT_EQ(kelvo_set_coming(p.get(), coming, 1), 1) << c.what;
        }
        const std::vector<int> queue = queue_of(p.get());
        ASSERT_GE(queue.size(), 2u) << c.what;
        EXPECT_EQ(std::vector<int>(queue.begin(), queue.begin() + 2), (std::vector<int>{0, added})) << c.what;
        if (c.auto_dj) {
            const std::vector<KelvoAutoDjPick> picks = picks_from(p.get());
            ASSERT_GE(picks.size(), 1u) << c.what;
            EXPECT_EQ(picks[0].queue_pos, 1) << c.what;
            EXPECT_EQ(picks[0].track, added) << c.what;
        }
        // Heard, a track is named by its tones: the new one sounds as the
        // library's track 3 would, whatever its index.
        append(mix, pull_lending(p.get(), added, c.how == Adding::WithoutAudio ? &audio : nullptr,
                                 (c.auto_dj ? 40 : 20 * 60) * kSecond));
        std::vector<int> heard = tracks_heard(mix, 4);
        if (c.auto_dj) heard.resize(std::min<size_t>(heard.size(), 2));
        EXPECT_EQ(heard, c.heard) << c.what;
        const kelvo_capi_test::StateRecord s = state_of(p.get());
        EXPECT_GE(s.transitions_rendered, 1) << c.what;
        EXPECT_EQ(s.missing_audio, 0) << c.what;
        if (!c.auto_dj) {
            EXPECT_GT(kelvo_capi_test::last_track_heard_s(mix, 4), 15.0) << c.what << ": it plays out";
        }
        EXPECT_LT(kelvo_capi_test::longest_silence_s(mix, mix.size() / 2 - 2 * kSecond), 0.02) << c.what;
    }
}

// Added and not queued, the track changes nothing already planned: the mix
// is the one without it, sample for sample.
TEST(LibraryChanges, ATrackAddedButNotQueuedLeavesTheMixAsItWas) {
    const auto mix_of = [](bool add, Adding how) {
        Handle p = tone_library(3, 3, false);
        EXPECT_EQ(kelvo_start(p.get()), 0);
        std::vector<float> mix = pull_frames(p.get(), 2 * kSecond, 4096);
        if (add) {
            EXPECT_EQ(add_fourth(p.get(), how, library_audio(3)), 3);
        }
        append(mix, pull_frames(p.get(), 20 * 60 * kSecond, 4096));
        return mix;
    };
    const std::vector<float> reference = mix_of(false, Adding::WithAudio);
    ASSERT_GT(reference.size() / 2, 40 * kSecond);
    for (Adding how : {Adding::WithAudio, Adding::WithoutAudio, Adding::WithoutTempo})
        EXPECT_TRUE(mix_of(true, how) == reference) << static_cast<int>(how);
}

// Withdrawn while it waits in the queue, or before the start, a track is
// gone from the queue and never picked over a dozen picks; withdrawn while
// it is being mixed in, it plays out once and is never picked again.
TEST(LibraryChanges, AWithdrawnTrackIsNeverPickedAgain) {
    enum class When { BeforeTheStart, WaitingAsAPick, BeingMixedIn };
    struct Case {
        const char* what;
        When when;
        int track;
        size_t at;  // its place in the queue when withdrawn during the mix
        size_t times_heard;
    };
    const Case cases[] = {
        {"before the start", When::BeforeTheStart, 3, 0, 0},
        {"waiting in the queue as a pick", When::WaitingAsAPick, 2, 2, 0},
        {"being mixed in", When::BeingMixedIn, 1, 1, 1},
    };
    for (const Case& c : cases) {
        Handle p = tone_library(6, 1, true);
        if (c.when == When::BeforeTheStart) {
            ASSERT_EQ(kelvo_withdraw_track(p.get(), c.track), 1) << c.what;
        }
        ASSERT_EQ(kelvo_start(p.get()), 0);
        std::vector<float> mix = pull_frames(p.get(), 2 * kSecond, 4096);
        if (c.when == When::BeingMixedIn) {
            while (state_of(p.get()).queue_pos < 1 && mix.size() / 2 < 20 * kSecond)
                append(mix, pull_frames(p.get(), 1024, 1024));
            ASSERT_EQ(kelvo_capi_test::state_at(p.get(), mix.size() / 2).queue_pos, 0) << c.what << ": not yet heard";
        }
        const size_t fixed = c.when == When::BeingMixedIn ? 2 : 1;
        if (c.when != When::BeforeTheStart) {
            ASSERT_EQ(queue_of(p.get())[c.at], c.track) << c.what;
            ASSERT_EQ(kelvo_withdraw_track(p.get(), c.track), 1) << c.what;
        }
        const std::vector<int> after = queue_of(p.get());
        EXPECT_EQ(count_of(std::vector<int>(after.begin() + static_cast<std::ptrdiff_t>(fixed), after.end()), c.track),
                  0u)
            << c.what << ": gone from what is to come";
        EXPECT_GE(after.size(), fixed + 2) << c.what << ": auto-DJ still two ahead";

        append(mix, pull_frames(p.get(), 220 * kSecond, 4096));
        const std::vector<KelvoAutoDjPick> picks = picks_from(p.get(), static_cast<int>(fixed));
        EXPECT_GE(picks.size(), 12u) << c.what;
        for (const KelvoAutoDjPick& pick : picks) EXPECT_NE(pick.track, c.track) << c.what << ", at " << pick.queue_pos;
        const std::vector<int> heard = tracks_heard(mix, 6);
        EXPECT_GE(heard.size(), 12u) << c.what;
        EXPECT_EQ(count_of(heard, c.track), c.times_heard) << c.what;
    }
}

}  // namespace
