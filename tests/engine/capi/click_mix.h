// Small click-track mixes driven through the C interface alone, and the
// helpers the C-interface tests share to build, pull and read them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/synthetic_tracks.h"
#include "kelvo/kelvo.h"
#include "state_record.h"

namespace kelvo_capi_test {

using Handle = std::unique_ptr<KelvoPlayer, void (*)(KelvoPlayer*)>;

constexpr size_t kFpb = KELVO_SAMPLE_RATE / 2;  // frames per beat at 120 bpm
constexpr float kUntouched = 7.0f;

inline Handle new_player() { return Handle(kelvo_create(0), kelvo_destroy); }

// `beats` whole beats of clicks at 120 bpm, interleaved stereo.
inline std::vector<float> clicks(int beats) { return kelvo_test::click_track("", 120, 0.0, beats * 0.5 + 0.1).samples; }

inline int frames_of(const std::vector<float>& stereo) { return static_cast<int>(stereo.size() / 2); }

// A record the planner can beat-match with any other made here whose tempo
// is within a tenth of its own.
inline std::string measured_record(const std::string& path, int mix_out_beat, int bpm = 120) {
    return "{\"path\": \"" + path + "\", \"has_bpm\": true, \"bpm\": " + std::to_string(bpm) +
           ", \"analyser_version\": 2, \"camelot\": \"8A\", \"energy\": 5, \"mix_out_beat\": " +
           std::to_string(mix_out_beat) + "}";
}

inline int add_clicks(KelvoPlayer* p, const char* id, int beats, const char* features, double bpm = 120.0) {
    const std::vector<float> audio = clicks(beats);
    return kelvo_add_track(p, id, audio.data(), frames_of(audio), 2, features, bpm, 0.0, 0);
}

// Clicks on every beat of a grid at `bpm` whose beat 0 is the track's first
// frame, played `phase` of a beat late: the phase names the track.
inline int add_phased(KelvoPlayer* p, const char* id, int beats, double phase, const char* features = nullptr,
                      int start_beat = 0, double bpm = 120.0) {
    const double beat_s = 60.0 / bpm;
    const std::vector<float> audio = kelvo_test::click_track("", bpm, phase * beat_s, beats * beat_s + 0.1).samples;
    return kelvo_add_track(p, id, audio.data(), frames_of(audio), 2, features, bpm, 0.0, start_beat);
}

// A player with the tracks `adds` add, queued in that order; started unless
// the caller has more to set first.
inline Handle queued(const std::vector<std::function<int(KelvoPlayer*)>>& adds, bool start = true) {
    Handle p = new_player();
    std::vector<int> queue;
    for (const auto& add : adds) queue.push_back(add(p.get()));
    EXPECT_EQ(kelvo_set_queue(p.get(), queue.data(), static_cast<int>(queue.size())), 0);
    if (start) {
        EXPECT_EQ(kelvo_start(p.get()), 0);
    }
    return p;
}

inline std::vector<size_t> click_onsets(const std::vector<float>& mix) { return kelvo_test::onsets(mix, 0.01f, 3000); }

// Whether a click at `frame` lies `phase` of a 120 bpm beat after a beat of
// the mix, to within two frames.
inline bool has_phase(size_t frame, double phase) {
    const long long offset = static_cast<long long>(frame % kFpb) - std::llround(phase * kFpb);
    return std::llabs(offset) <= 2;
}

// The first click of the track with `phase` at or after `from`; SIZE_MAX when none.
inline size_t first_click(const std::vector<float>& mix, double phase, size_t from = 0) {
    for (size_t f : click_onsets(mix))
        if (f >= from && has_phase(f, phase)) return f;
    return SIZE_MAX;
}

inline std::vector<size_t> clicks_between(const std::vector<float>& mix, double phase, size_t from, size_t to) {
    std::vector<size_t> found;
    for (size_t f : click_onsets(mix))
        if (f >= from && f < to && has_phase(f, phase)) found.push_back(f);
    return found;
}

// Pulls blocks until the mix runs dry or `limit` frames came out, checking
// that no pull writes past the frames it reports.
inline std::vector<float> pull_frames(KelvoPlayer* p, size_t limit, int block = 1024) {
    std::vector<float> mix;
    std::vector<float> buf(static_cast<size_t>(block) * 2);
    while (mix.size() / 2 < limit) {
        std::fill(buf.begin(), buf.end(), kUntouched);
        const int n = kelvo_pull(p, buf.data(), block);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, block);
        if (n <= 0 || n > block) break;
        const auto written_end = buf.begin() + static_cast<std::ptrdiff_t>(n) * 2;
        EXPECT_TRUE(std::all_of(written_end, buf.end(), [](float x) { return x == kUntouched; }))
            << "a pull of " << n << " frames wrote past them";
        mix.insert(mix.end(), buf.begin(), written_end);
    }
    return mix;
}

inline StateRecord state_of(KelvoPlayer* p) {
    const std::string text = state_text(p);
    StateRecord s;
    std::string error;
    EXPECT_TRUE(parse_state_record(text, s, error)) << error << " in " << text;
    return s;
}

inline StateRecord state_at(KelvoPlayer* p, size_t heard_frame) {
    const std::string text = state_text_at(p, static_cast<double>(heard_frame));
    StateRecord s;
    std::string error;
    EXPECT_TRUE(parse_state_record(text, s, error)) << error << " in " << text;
    return s;
}

// Three tracks, queued, started and a second pulled: a player every call
// can act on, so that only the argument under test is wrong. The first
// pull already renders the transition from a into b.
inline Handle playing_trio() {
    Handle p = new_player();
    const std::string a = measured_record("a", 16);
    EXPECT_EQ(add_clicks(p.get(), "a", 40, a.c_str()), 0);
    EXPECT_EQ(add_clicks(p.get(), "b", 40, nullptr), 1);
    EXPECT_EQ(add_clicks(p.get(), "c", 40, nullptr), 2);
    const int queue[] = {0, 1, 2};
    EXPECT_EQ(kelvo_set_queue(p.get(), queue, 3), 0);
    EXPECT_EQ(kelvo_start(p.get()), 0);
    pull_frames(p.get(), KELVO_SAMPLE_RATE);
    return p;
}

}  // namespace kelvo_capi_test
