// Held two-tone chords as tracks for the C interface, and where a mix of them
// steps: a sustained tone shows any seam the player leaves between pieces.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "click_mix.h"
#include "kelvo/engine_rate.h"
#include "kelvo/kelvo.h"

namespace kelvo_capi_test {

constexpr int kToneBeats = 72;
constexpr int kToneMixOutBeat = 56;

struct Tones {
    std::string id;
    double bpm;
    double low_hz;
    double high_hz;
    double level;
    double loudness_db;
};

// Two sines of `beats` beats at `bpm`, `level` each, rising over their first
// 50 ms and gone a beat before the last whole one, as a held chord would be.
inline std::vector<float> two_tones(double bpm, int beats, double low_hz, double high_hz, double level) {
    constexpr double kPi = 3.14159265358979323846;
    const double beat = 60.0 / bpm * kelvo::kEngineRate;
    const size_t frames = static_cast<size_t>(beats * beat + 0.1 * kelvo::kEngineRate);
    const double end = (beats - 1) * beat;
    std::vector<float> out(frames * 2, 0.0f);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i);
        const double envelope =
            std::clamp(std::min(t / (0.05 * kelvo::kEngineRate), (end - t) / (0.05 * kelvo::kEngineRate)), 0.0, 1.0);
        const double x = level * envelope *
                         (std::sin(2.0 * kPi * low_hz * t / kelvo::kEngineRate) +
                          std::sin(2.0 * kPi * high_hz * t / kelvo::kEngineRate));
        out[i * 2] = out[i * 2 + 1] = static_cast<float>(x);
    }
    return out;
}

inline std::string tone_record(const std::string& path, double bpm, int mix_out_beat, double loudness_db) {
    return "{\"path\": \"" + path + "\", \"has_bpm\": true, \"bpm\": " + std::to_string(bpm) +
           ", \"analyser_version\": 2, \"camelot\": \"8A\", \"energy\": 5, \"mix_out_beat\": " +
           std::to_string(mix_out_beat) + ", \"loudness_db\": " + std::to_string(loudness_db) + "}";
}

// A player with the tracks, kToneBeats each and mixing out on
// kToneMixOutBeat, queued in order; not yet started.
inline Handle tone_player(int use_rubber_band, const std::vector<Tones>& tracks, bool match_loudness = true) {
    Handle p(kelvo_create(use_rubber_band), kelvo_destroy);
    std::vector<int> queue;
    for (const Tones& t : tracks) {
        const std::vector<float> audio = two_tones(t.bpm, kToneBeats, t.low_hz, t.high_hz, t.level);
        const std::string features = tone_record(t.id, t.bpm, kToneMixOutBeat, t.loudness_db);
        queue.push_back(kelvo_add_track(p.get(), t.id.c_str(), audio.data(), static_cast<int>(audio.size() / 2), 2,
                                        features.c_str(), t.bpm, 0.0, 0));
        EXPECT_GE(queue.back(), 0);
    }
    EXPECT_EQ(kelvo_set_loudness_matching(p.get(), match_loudness ? 1 : 0), 0);
    EXPECT_EQ(kelvo_set_queue(p.get(), queue.data(), static_cast<int>(queue.size())), 0);
    return p;
}

// |x[i] - 2 x[i-1] + x[i-2]| of the left channel: tiny for a smooth tone,
// as large as the signal itself where its waveform jumps.
inline std::vector<double> second_difference(const std::vector<float>& mix) {
    std::vector<double> d(mix.size() / 2, 0.0);
    for (size_t i = 2; i < d.size(); ++i) d[i] = std::fabs(mix[i * 2] - 2.0 * mix[i * 2 - 2] + mix[i * 2 - 4]);
    return d;
}

// The worst step at a beat of the mix, in dB above its typical second
// difference, and where.
struct Step {
    double db = -1e9;
    size_t beat = 0;
};

// Every beat of a mix at `master_bpm`, within 5 ms either side, against the
// mix's typical second difference.
inline Step worst_step_at_beats(const std::vector<float>& mix, double master_bpm) {
    const std::vector<double> d = second_difference(mix);
    std::vector<double> sorted = d;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double typical = sorted[sorted.size() / 2];

    const double fpb = 60.0 / master_bpm * KELVO_SAMPLE_RATE;
    const size_t reach = static_cast<size_t>(0.005 * KELVO_SAMPLE_RATE);
    Step worst;
    for (size_t beat = 1; static_cast<double>(beat) * fpb + reach < static_cast<double>(d.size()); ++beat) {
        const size_t at = static_cast<size_t>(std::llround(beat * fpb));
        const double peak = *std::max_element(d.begin() + static_cast<std::ptrdiff_t>(at - reach),
                                              d.begin() + static_cast<std::ptrdiff_t>(at + reach));
        const double db = 20.0 * std::log10(peak / typical);
        if (db > worst.db) worst = {db, beat};
    }
    return worst;
}

}  // namespace kelvo_capi_test
