// What the player does to a track's level: the gain that brings it to the
// loudness target, bounded by its peak, and the limiter that keeps the mix
// under its ceiling, also across a cut at the heard frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/shared_audio.h"
#include "dsp/lookahead_limiter.h"
#include "engine/synthetic_tracks.h"
#include "kelvo/engine_rate.h"
#include "player/player.h"
#include "player_fixture.h"

using kelvo::Player;
using kelvo::PlayerConfig;
using kelvo_player_test::kFpb;
using kelvo_player_test::measured;

namespace {

constexpr float kCeiling = kelvo::LookaheadLimiter::kCeiling;

size_t frame_of(double beats) { return static_cast<size_t>(std::llround(beats * kFpb)); }

// A 120 bpm track of two held sines, `level(beat)` each, for `beats` beats.
template <typename Level>
kelvo::Track tone_track(const std::string& id, int beats, Level level) {
    kelvo::Track t;
    t.id = id;
    t.bpm = 120;
    const size_t frames = frame_of(beats + 0.2);
    t.samples.resize(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double s = static_cast<double>(i) / kelvo::kEngineRate;
        const double x = level(static_cast<double>(i) / kFpb) * (std::sin(2 * M_PI * 220 * s) + std::sin(2 * M_PI * 331 * s));
        t.samples[i * 2] = t.samples[i * 2 + 1] = static_cast<float>(x);
    }
    return t;
}

kelvo::Track steady_tone(const std::string& id, int beats, double level) {
    return tone_track(id, beats, [level](double) { return level; });
}

std::vector<float> pull_all(Player& p, size_t most = SIZE_MAX) {
    std::vector<float> out, block(2 * 1024);
    while (out.size() / 2 < most) {
        const size_t n = p.pull(block.data(), std::min<size_t>(1024, most - out.size() / 2));
        if (n == 0) break;
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * n));
    }
    return out;
}

float loudest(const std::vector<float>& v) {
    float m = 0.0f;
    for (float x : v) m = std::max(m, std::fabs(x));
    return m;
}

double rms_db(const float* v, size_t frames) {
    double sum = 0.0;
    for (size_t i = 0; i < frames * 2; ++i) sum += static_cast<double>(v[i]) * v[i];
    return 10.0 * std::log10(sum / static_cast<double>(frames * 2));
}

// Tones far over full scale and clicks three times too loud, mixed through
// every transition: not one sample over the ceiling, and the loudest at it.
TEST(PlayerLevel, LoudTracksStayUnderTheCeilingThroughTheWholeMix) {
    Player player(PlayerConfig{});
    player.add_track(steady_tone("a", 40, 1.0), measured("a", 28), 0);
    kelvo::Track clicks = kelvo_player_test::track_of("b", 40);
    for (float& x : clicks.samples) x *= 3.0f;
    player.add_track(clicks, measured("b", 28), 0);
    player.add_track(steady_tone("c", 40, 0.3), measured("c", 0), 0);
    ASSERT_TRUE(player.set_queue({0, 1, 2}));
    player.start();
    const std::vector<float> mix = pull_all(player);
    ASSERT_GT(mix.size() / 2, frame_of(80));
    EXPECT_LE(loudest(mix), kCeiling);
    EXPECT_GT(loudest(mix), 0.99f * kCeiling);
}

// The listener asks for the next track at a heard frame behind the read
// position: the audio from there up to the beat where the cut falls comes
// out again exactly as it was heard the first time, with the limiter's gain
// it had then, whether the limiter was at work there or not.
TEST(PlayerLevel, ACutAtTheHeardFrameKeepsTheGainTheListenerHeard) {
    struct Case {
        const char* where;
        double heard_beat;
    };
    for (const Case c : {Case{"before the loud part, the read position in it", 15.3},
                         Case{"in the loud part", 18.3}}) {
        Player player(PlayerConfig{});
        // Quiet for 16 beats, then far over the ceiling.
        player.add_track(tone_track("a", 40, [](double beat) { return beat < 16.0 ? 0.2 : 1.5; }), measured("a", 30),
                         0);
        player.add_track(steady_tone("b", 40, 0.2), measured("b", 0), 0);
        ASSERT_TRUE(player.set_queue({0, 1}));
        player.start();
        const std::vector<float> first = pull_all(player, frame_of(21));
        const size_t heard = frame_of(c.heard_beat);
        ASSERT_TRUE(player.skip_to_next_at(heard)) << c.where;
        const size_t cut = frame_of(std::ceil(c.heard_beat));
        const std::vector<float> again = pull_all(player, frame_of(4));
        float worst = 0.0f;
        for (size_t i = 0; i < (cut - heard) * 2; ++i) worst = std::max(worst, std::fabs(again[i] - first[heard * 2 + i]));
        EXPECT_LT(worst, 1e-5f) << c.where;
        EXPECT_LE(loudest(again), kCeiling) << c.where;
    }
}

// A track 10 dB under the target whose tones peak at -14 dBFS (0.1 each):
// raised by 10 dB while its peak allows, by 4 dB where its record says its
// true peak is -4 dBTP (to 0 dBTP: 1 dB over -1 dBTP at most), and from its
// audio's own peak where the record says nothing, however the audio came.
TEST(PlayerLevel, AQuietTrackIsRaisedOnlyAsFarAsItsPeakAllows) {
    struct Case {
        const char* what;
        bool record_has_peak;
        bool audio_later;
        double target;
        double expected_db;
        double whole_file_lufs = -24.0;  // the passage between the mix points is at -24
    };
    const Case cases[] = {
        {"peak from the audio lent with the track", false, false, -14.0, 10.0},
        {"peak from the audio supplied afterwards", false, true, -14.0, 10.0},
        {"the record's true peak", true, false, -14.0, 4.0},
        {"the record's true peak, audio afterwards", true, true, -14.0, 4.0},
        {"a lower target", false, false, -20.0, 4.0},
        {"the passage the mix plays, not the whole file", false, false, -14.0, 10.0, -30.0},
    };
    for (const Case& c : cases) {
        Player player(PlayerConfig{});
        ASSERT_TRUE(player.set_loudness_target(c.target));
        kelvo::Track t = steady_tone("q", 40, 0.1);
        std::vector<float> audio = t.samples;
        kelvo::TrackFeatures f = measured("q", 0);
        f.loudness_db = c.whole_file_lufs;
        if (c.whole_file_lufs != -24.0) f.mix_loudness_db = -24.0;
        if (c.record_has_peak) f.true_peak_db = -4.0;
        if (c.audio_later) {
            t.expected_frames = t.samples.size() / 2;
            t.samples.clear();
        }
        player.add_track(t, f, 0);
        if (c.audio_later) {
            ASSERT_TRUE(player.supply_audio(0, kelvo::SharedAudio::owning(audio)));
        }
        ASSERT_TRUE(player.set_queue({0}));
        player.start();
        EXPECT_FALSE(player.set_loudness_target(-10.0)) << "not once started";
        const std::vector<float> out = pull_all(player, frame_of(30));
        const size_t from = frame_of(10), frames = frame_of(16);
        EXPECT_NEAR(rms_db(out.data() + from * 2, frames) - rms_db(audio.data() + from * 2, frames), c.expected_db,
                    0.1)
            << c.what;
    }
}

TEST(PlayerLevel, TargetsOutsideMinus30ToMinus6AreRefused) {
    Player player(PlayerConfig{});
    for (const double lufs : {-30.5, -5.0, std::nan("")}) EXPECT_FALSE(player.set_loudness_target(lufs)) << lufs;
    EXPECT_TRUE(player.set_loudness_target(-30.0));
    EXPECT_TRUE(player.set_loudness_target(-6.0));
}

}  // namespace
