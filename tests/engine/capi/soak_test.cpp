// Long runs of the streaming player, pulled in device-sized blocks of seeded
// random sizes, with skips and early transitions at seeded random moments:
// through the C interface over a shuffled queue of ten tracks (rebuilt, as the
// application does, whenever the mix ends), and through the engine's player
// with auto-DJ extending a one-track queue, which the C interface never
// selects. Requests come either at the read position or, as the application
// sends them, at the frame heard behind an 8-second ring. Most cases hold the
// master tempo to the first track's; one lets it follow each track, as the
// application plays by default. SOAK_MINUTES sets the minutes of mix per
// case (default 30).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kelvo/engine_rate.h"
#include "kelvo/kelvo.h"
#include "mix_material.h"
#include "player/player.h"
#include "state_record.h"

namespace {

using kelvo::kEngineRate;
using kelvo_capi_test::StateRecord;
using kelvo_mix_material::MixTrack;

constexpr int kLargestBlock = 4096;
constexpr float kUntouched = 7.0f;
constexpr double kLongestSilenceS = 10.0;
// Target ahead plus two of the longest pieces, generously: more would mean
// the player renders without bound.
constexpr double kMostBufferedS = 60.0;
// What the application holds between the player and the device.
constexpr size_t kRingFrames = 8 * static_cast<size_t>(kEngineRate);

double soak_minutes() {
    const char* text = std::getenv("SOAK_MINUTES");
    if (text == nullptr) return 30.0;
    char* end = nullptr;
    const double minutes = std::strtod(text, &end);
    return end != text && minutes > 0.0 ? minutes : 30.0;
}

// The two demonstration tracks and eight synthetic ones, made once.
const std::vector<MixTrack>& ten_tracks(std::string& error) {
    static std::string load_error;
    static const std::vector<MixTrack> tracks = [] {
        std::vector<MixTrack> all;
        if (!kelvo_mix_material::demo_tracks(all, load_error)) return all;
        for (MixTrack& t : kelvo_mix_material::synthetic_tracks()) all.push_back(std::move(t));
        return all;
    }();
    error = load_error;
    return tracks;
}

// One player driven as the application drives it; `rebuild` replaces it with
// a fresh one, loaded, queued and started.
class MixUnderTest {
public:
    virtual ~MixUnderTest() = default;
    virtual void rebuild(std::mt19937& rng) = 0;
    virtual int pull(float* out, int frames) = 0;
    virtual int skip_to_next() = 0;
    virtual int request_early_transition() = 0;
    virtual int skip_to_next_at(size_t heard) = 0;
    virtual int request_early_transition_at(size_t heard) = 0;
    virtual bool finished() = 0;
    virtual std::string state() = 0;
    virtual std::string state_at(size_t heard) = 0;
};

class CInterfaceMix : public MixUnderTest {
public:
    CInterfaceMix(const std::vector<MixTrack>& tracks, int use_rubber_band, bool tempo_follows = false)
        : tracks_(tracks), use_rubber_band_(use_rubber_band), tempo_follows_(tempo_follows) {}

    void rebuild(std::mt19937& rng) override {
        player_.reset(kelvo_create(use_rubber_band_));
        for (size_t i = 0; i < tracks_.size(); ++i)
            ASSERT_EQ(kelvo_mix_material::add_track(player_.get(), tracks_[i]), static_cast<int>(i));
        std::vector<int> queue(tracks_.size());
        std::iota(queue.begin(), queue.end(), 0);
        std::shuffle(queue.begin(), queue.end(), rng);
        ASSERT_EQ(kelvo_set_queue(player_.get(), queue.data(), static_cast<int>(queue.size())), 0);
        ASSERT_EQ(kelvo_set_tempo_follow(player_.get(), tempo_follows_ ? 1 : 0), 1);
        ASSERT_EQ(kelvo_start(player_.get()), 0);
    }
    int pull(float* out, int frames) override { return kelvo_pull(player_.get(), out, frames); }
    int skip_to_next() override { return kelvo_skip_to_next(player_.get()); }
    int request_early_transition() override { return kelvo_request_early_transition(player_.get()); }
    int skip_to_next_at(size_t heard) override {
        return kelvo_skip_to_next_at(player_.get(), static_cast<double>(heard));
    }
    int request_early_transition_at(size_t heard) override {
        return kelvo_request_early_transition_at(player_.get(), static_cast<double>(heard));
    }
    bool finished() override { return kelvo_finished(player_.get()) == 1; }
    std::string state() override { return kelvo_capi_test::state_text(player_.get()); }
    std::string state_at(size_t heard) override {
        return kelvo_capi_test::state_text_at(player_.get(), static_cast<double>(heard));
    }

private:
    const std::vector<MixTrack>& tracks_;
    int use_rubber_band_;
    bool tempo_follows_;
    std::unique_ptr<KelvoPlayer, void (*)(KelvoPlayer*)> player_{nullptr, kelvo_destroy};
};

class AutoDjMix : public MixUnderTest {
public:
    AutoDjMix(const std::vector<MixTrack>& tracks, kelvo::StretcherKind stretcher)
        : tracks_(tracks), stretcher_(stretcher) {}

    void rebuild(std::mt19937& rng) override {
        kelvo::PlayerConfig config;
        config.stretcher = stretcher_;
        config.auto_dj = true;
        config.tempo_follows = false;
        player_ = std::make_unique<kelvo::Player>(config);
        for (const MixTrack& t : tracks_) {
            kelvo::Track track;
            track.id = t.id;
            track.samples = t.stereo;
            track.bpm = t.bpm;
            track.first_beat_s = t.first_beat_s;
            player_->add_track(std::move(track), t.record, t.start_beat);
        }
        // One track, so that auto-DJ picks every following one. From an
        // unmeasured track the ranking tends to stay among unmeasured ones,
        // which are never beat-matched; a measured start avoids that.
        std::uniform_int_distribution<int> pick(0, static_cast<int>(tracks_.size()) - 1);
        int first = pick(rng);
        while (!tracks_[static_cast<size_t>(first)].record.measured()) first = pick(rng);
        ASSERT_TRUE(player_->set_queue({first}));
        player_->start();
    }
    int pull(float* out, int frames) override {
        return static_cast<int>(player_->pull(out, static_cast<size_t>(frames)));
    }
    int skip_to_next() override { return player_->skip_to_next() ? 1 : 0; }
    int request_early_transition() override { return player_->request_early_transition() ? 1 : 0; }
    int skip_to_next_at(size_t heard) override { return player_->skip_to_next_at(heard) ? 1 : 0; }
    int request_early_transition_at(size_t heard) override {
        return player_->request_early_transition_at(heard) ? 1 : 0;
    }
    bool finished() override { return player_->finished(); }
    std::string state() override { return player_->state_json(); }
    std::string state_at(size_t heard) override { return player_->state_json_at(heard); }

private:
    const std::vector<MixTrack>& tracks_;
    kelvo::StretcherKind stretcher_;
    std::unique_ptr<kelvo::Player> player_;
};

bool is_transition_kind(const std::string& kind) {
    static const std::set<std::string> kinds = {"beatmatched", "lowend", "echo",    "chop",
                                                "spinback",    "brake",  "hardcut", "purefade"};
    return kinds.count(kind) == 1;
}

// Drives one mix for a number of minutes and checks every block and every
// state record on the way.
class SoakRun {
public:
    SoakRun(MixUnderTest& mix, const std::vector<MixTrack>& tracks, unsigned seed, bool at_heard_frame,
            bool tempo_follows)
        : mix_(mix),
          rng_(seed),
          block_(static_cast<size_t>(kLargestBlock) * 2),
          at_heard_frame_(at_heard_frame),
          tempo_follows_(tempo_follows) {
        for (const MixTrack& t : tracks) {
            ids_.insert(t.id);
            // A following tempo is some track's own, or on its way between
            // two, or folded by an octave to meet the other's.
            if (t.bpm > 0.0) {
                slowest_bpm_ = std::min(slowest_bpm_, t.bpm / 2.0);
                fastest_bpm_ = std::max(fastest_bpm_, t.bpm * 2.0);
            }
        }
    }

    void play(double minutes) {
        const size_t target = static_cast<size_t>(minutes * 60.0 * kEngineRate);
        // About 40 s apart in a long run, still a dozen requests in a short one.
        mean_request_gap_ = std::min(40.0 * kEngineRate, static_cast<double>(target) / 12.0);
        start_player();
        schedule_request();
        while (mixed_ < target && !testing::Test::HasFailure()) {
            const int got = pull_block();
            if (got == 0) {
                start_player();
            } else if (mixed_ >= next_request_) {
                serve_request();
                schedule_request();
            }
        }
        EXPECT_GE(mixed_, target);
    }

    void report(const char* name) const {
        std::string kinds;
        for (const std::string& k : kinds_seen_) kinds += " " + k;
        std::printf("[soak] %s: %.1f min of mix, %d players, %d skips, %d early transitions, %zu tempos, kinds:%s\n",
                    name, mixed_ / kEngineRate / 60.0, players_, skips_served_, early_served_, tempos_seen_.size(),
                    kinds.c_str());
    }

    int skips_served() const { return skips_served_; }
    size_t tempos_seen() const { return tempos_seen_.size(); }
    int early_served() const { return early_served_; }

private:
    void start_player() {
        mix_.rebuild(rng_);
        ++players_;
        read_ = 0;
        ring_.clear();
        continuation_.clear();
        previous_ = StateRecord();
        const StateRecord s = read_state();
        EXPECT_GT(s.master_bpm, 0.0) << "a started player has its master tempo";
        master_bpm_ = s.master_bpm;
        check(s, false);
    }

    int next_block_size() {
        std::uniform_int_distribution<int> coin(0, 9);
        const int c = coin(rng_);
        if (c < 9) return c % 2 == 0 ? 512 : kLargestBlock;
        return std::uniform_int_distribution<int>(1, kLargestBlock)(rng_);
    }

    void schedule_request() {
        std::uniform_real_distribution<double> gap(0.25 * mean_request_gap_, 1.75 * mean_request_gap_);
        next_request_ = mixed_ + static_cast<size_t>(gap(rng_));
    }

    int pull_block() {
        const int asked = next_block_size();
        const size_t floats = static_cast<size_t>(asked) * 2;
        std::fill(block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(floats), kUntouched);
        const int got = mix_.pull(block_.data(), asked);
        EXPECT_GE(got, 0);
        EXPECT_LE(got, asked);
        if (got < 0 || got > asked) return 0;
        check_samples(static_cast<size_t>(got) * 2, floats);
        if (got < asked) {
            EXPECT_TRUE(mix_.finished()) << "a short block before the end of the mix";
        }
        mixed_ += static_cast<size_t>(got);
        const StateRecord s = read_state();
        check(s, false);
        if (at_heard_frame_) follow_ring(static_cast<size_t>(got) * 2, s);
        return got;
    }

    // The block enters the ring; what the ring holds beyond its size is heard.
    void follow_ring(size_t floats, const StateRecord& s) {
        read_ += floats / 2;
        ring_.insert(ring_.end(), block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(floats));
        if (!continuation_.empty() && ring_.size() >= continuation_.size()) {
            EXPECT_TRUE(std::equal(continuation_.begin(), continuation_.end(), ring_.begin()))
                << "the audio up to the request's beat came back changed, at frame " << mixed_;
            continuation_.clear();
        }
        if (ring_.size() > kRingFrames * 2)
            ring_.erase(ring_.begin(), ring_.end() - static_cast<std::ptrdiff_t>(kRingFrames * 2));
        const StateRecord at = read_state_at(heard_frame());
        EXPECT_EQ(ids_.count(at.current), 1u) << at.current;
        EXPECT_LE(at.queue_pos, s.queue_pos) << "the heard track is never ahead of the rendered one";
        EXPECT_LE(at.transitions_rendered, s.transitions_rendered);
        EXPECT_GE(at.buffered_ahead_sec, s.buffered_ahead_sec);
        if (at.finished) {
            EXPECT_TRUE(s.finished);
        }
    }

    size_t heard_frame() const { return read_ - ring_.size() / 2; }

    void check_samples(size_t written, size_t asked) {
        for (size_t i = 0; i < written; ++i) {
            const float x = block_[i];
            if (!std::isfinite(x) || !(std::fabs(x) < 1.0f)) {
                ADD_FAILURE() << "sample " << x << " at frame " << mixed_ + i / 2;
                return;
            }
        }
        for (size_t i = written; i < asked; ++i) {
            if (block_[i] != kUntouched) {
                ADD_FAILURE() << "written past the frames returned, at frame " << mixed_ + i / 2;
                return;
            }
        }
        for (size_t i = 0; i < written; i += 2) {
            const bool quiet = std::fabs(block_[i]) < 1e-3f && std::fabs(block_[i + 1]) < 1e-3f;
            silent_frames_ = quiet ? silent_frames_ + 1 : 0;
        }
        EXPECT_LT(silent_frames_ / kEngineRate, kLongestSilenceS) << "the mix fell silent, at frame " << mixed_;
    }

    void serve_request() {
        const std::string before_text = mix_.state();
        const StateRecord before = read_state();
        const bool skip = requests_++ % 2 == 0;
        if (at_heard_frame_) return serve_request_at_heard_frame(skip, before_text);
        const int result = skip ? mix_.skip_to_next() : mix_.request_early_transition();
        const char* what = skip ? "skip" : "early transition";
        ASSERT_TRUE(result == 0 || result == 1) << what << " answered " << result;
        if (result == 0) {
            EXPECT_EQ(mix_.state(), before_text) << "a refused " << what << " changed the state";
            return;
        }
        const StateRecord after = read_state();
        if (skip) {
            ++skips_served_;
            EXPECT_EQ(after.transitions_rendered, before.transitions_rendered + 1);
            EXPECT_GT(after.buffered_ahead_sec, 0.0) << "the skip's transition is ready";
        } else {
            ++early_served_;
            EXPECT_GE(after.transitions_rendered, 1.0);
            EXPECT_LE(after.transitions_rendered, before.transitions_rendered + 1)
                << "an early transition replaces rendered ones, it adds one at most";
        }
        check(after, !skip);
    }

    // The application's way: the request names the frame heard, and once it
    // is served the ring is flushed and refilled from that frame on, which
    // must repeat the flushed audio up to the beat where the transition's
    // piece begins.
    void serve_request_at_heard_frame(bool skip, const std::string& before_text) {
        const size_t heard = heard_frame();
        const double heard_bpm = read_state_at(heard).master_bpm;
        const int result = skip ? mix_.skip_to_next_at(heard) : mix_.request_early_transition_at(heard);
        const char* what = skip ? "skip" : "early transition";
        ASSERT_TRUE(result == 0 || result == 1) << what << " answered " << result;
        if (result == 0) {
            EXPECT_EQ(mix_.state(), before_text) << "a refused " << what << " changed the state";
            return;
        }
        skip ? ++skips_served_ : ++early_served_;
        const StateRecord after = read_state();
        check(after, true);
        const size_t window = static_cast<size_t>(after.leg_start_frame);
        size_t cut = window;
        if (!tempo_follows_) {
            EXPECT_EQ(heard_bpm, master_bpm_);
            const double fpb = 60.0 / master_bpm_ * kEngineRate;
            if (skip) cut -= static_cast<size_t>(std::llround(2 * fpb));
            EXPECT_GE(cut, heard) << what;
            EXPECT_LE(static_cast<double>(cut - heard), 16 * fpb) << what << ": within the window the heard frame lies in";
        } else {
            // Beats between the heard frame and the window may glide: the
            // longest a beat can be bounds where the cut lies, and the audio
            // kept for comparing is what surely comes before it.
            EXPECT_GT(heard_bpm, 0.0);
            const double longest_fpb = 60.0 / slowest_bpm_ * kEngineRate;
            EXPECT_GE(window, heard) << what;
            EXPECT_LE(static_cast<double>(window - heard), 18 * longest_fpb) << what;
            if (skip) cut = std::max(heard, window - std::min(window, static_cast<size_t>(std::llround(2 * longest_fpb))));
        }
        const size_t kept = (std::min(cut, read_) - heard) * 2;
        continuation_.assign(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(kept));
        ring_.clear();
        read_ = heard;
    }

    StateRecord read_state() { return parsed(mix_.state()); }
    StateRecord read_state_at(size_t heard) { return parsed(mix_.state_at(heard)); }

    StateRecord parsed(const std::string& text) {
        StateRecord s;
        std::string error;
        EXPECT_TRUE(kelvo_capi_test::parse_state_record(text, s, error)) << error << " in " << text;
        return s;
    }

    // What holds for every record of one player; an early transition may cut
    // rendered transitions away and so move the counts back.
    void check(const StateRecord& s, bool after_early_transition) {
        EXPECT_EQ(s.finished, mix_.finished());
        EXPECT_GE(s.queue_len, 1.0);
        EXPECT_LT(s.queue_pos, s.queue_len);
        EXPECT_EQ(s.queue_pos, s.transitions_rendered) << "every transition moves the queue on by one";
        EXPECT_GE(s.buffered_ahead_sec, 0.0);
        EXPECT_LE(s.buffered_ahead_sec, kMostBufferedS);
        if (!tempo_follows_) {
            EXPECT_EQ(s.master_bpm, master_bpm_) << "the master tempo never changes";
        } else {
            EXPECT_GE(s.master_bpm, slowest_bpm_);
            EXPECT_LE(s.master_bpm, fastest_bpm_);
            tempos_seen_.insert(s.master_bpm);
        }
        EXPECT_EQ(ids_.count(s.current), 1u) << s.current;
        EXPECT_EQ(s.next.empty(), s.queue_pos + 1 == s.queue_len) << s.next;
        if (!s.next.empty()) {
            EXPECT_EQ(ids_.count(s.next), 1u) << s.next;
        }
        if (s.transitions_rendered > 0) {
            EXPECT_TRUE(is_transition_kind(s.last_transition)) << s.last_transition;
            EXPECT_GT(s.last_window_beats, 0.0);
            kinds_seen_.insert(s.last_transition);
        } else {
            EXPECT_EQ(s.last_transition, "");
        }
        EXPECT_GE(s.max_pull_ms, previous_.max_pull_ms);
        EXPECT_GE(s.queue_len, previous_.queue_len);
        if (!after_early_transition) {
            EXPECT_GE(s.transitions_rendered, previous_.transitions_rendered);
            EXPECT_GE(s.queue_pos, previous_.queue_pos);
        }
        previous_ = s;
    }

    MixUnderTest& mix_;
    std::mt19937 rng_;
    std::vector<float> block_;
    std::set<std::string> ids_;
    StateRecord previous_;
    double master_bpm_ = 0.0;
    size_t mixed_ = 0;
    double mean_request_gap_ = 0.0;  // frames
    size_t next_request_ = 0;
    int requests_ = 0;
    size_t silent_frames_ = 0;
    int players_ = 0;
    int skips_served_ = 0;
    int early_served_ = 0;
    std::set<std::string> kinds_seen_;
    std::set<double> tempos_seen_;  // with the tempo following
    bool at_heard_frame_;
    bool tempo_follows_;
    double slowest_bpm_ = 120.0 / 2.0;  // unmeasured tracks play at 120
    double fastest_bpm_ = 120.0 * 2.0;
    size_t read_ = 0;                  // the player's read position
    std::vector<float> ring_;          // pulled and not yet heard, the last kRingFrames at most
    std::vector<float> continuation_;  // what a served request's refill must repeat
};

struct SoakCase {
    const char* name;
    unsigned seed;
    double share;  // of the minutes of mix a case plays
    bool at_heard_frame;
    bool tempo_follows;
    std::function<std::unique_ptr<MixUnderTest>(const std::vector<MixTrack>&)> make;
};

void PrintTo(const SoakCase& c, std::ostream* os) { *os << c.name; }

class Soak : public testing::TestWithParam<SoakCase> {};

TEST_P(Soak, LongMixStaysWellFormed) {
    std::string error;
    const std::vector<MixTrack>& tracks = ten_tracks(error);
    ASSERT_EQ(tracks.size(), 10u) << error;
    const std::unique_ptr<MixUnderTest> mix = GetParam().make(tracks);
    SoakRun run(*mix, tracks, GetParam().seed, GetParam().at_heard_frame, GetParam().tempo_follows);
    run.play(soak_minutes() * GetParam().share);
    run.report(GetParam().name);
    EXPECT_GT(run.skips_served(), 0);
    EXPECT_GT(run.early_served(), 0);
    if (GetParam().tempo_follows) {
        EXPECT_GT(run.tempos_seen(), 2u) << "the tempo followed the tracks";
    }
}

// Rubber Band renders several times slower than the phase vocoder, so its
// case plays a fifth of the minutes to keep the suite's run short.
INSTANTIATE_TEST_SUITE_P(
    Drivers, Soak,
    testing::Values(SoakCase{"CInterfaceQueueOfTen", 20240611u, 1.0, false, false,
                             [](const std::vector<MixTrack>& t) { return std::make_unique<CInterfaceMix>(t, 0); }},
                    SoakCase{"PlayerWithAutoDj", 1987u, 1.0, false, false,
                             [](const std::vector<MixTrack>& t) {
                                 return std::make_unique<AutoDjMix>(t, kelvo::StretcherKind::PhaseVocoder);
                             }},
                    SoakCase{"CInterfaceRubberBand", 77u, 0.2, false, false,
                             [](const std::vector<MixTrack>& t) { return std::make_unique<CInterfaceMix>(t, 1); }},
                    SoakCase{"CInterfaceAtHeardFrames", 4711u, 1.0, true, false,
                             [](const std::vector<MixTrack>& t) { return std::make_unique<CInterfaceMix>(t, 0); }},
                    SoakCase{"CInterfaceTempoFollowsAtHeardFrames", 4711u, 0.5, true, true,
                             [](const std::vector<MixTrack>& t) { return std::make_unique<CInterfaceMix>(t, 0, true); }},
                    SoakCase{"PlayerWithAutoDjAtHeardFrames", 31337u, 0.5, true, false,
                             [](const std::vector<MixTrack>& t) {
                                 return std::make_unique<AutoDjMix>(t, kelvo::StretcherKind::PhaseVocoder);
                             }}),
    [](const testing::TestParamInfo<SoakCase>& info) { return std::string(info.param.name); });

}  // namespace
