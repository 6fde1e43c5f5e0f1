// A library of held-chord tracks, each on tones of its own, so that a mix of
// them says by its spectrum which track is heard when; and the helpers that
// read the queue and the picks back through the C interface.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "click_mix.h"
#include "kelvo/kelvo.h"
#include "tone_mix.h"

namespace kelvo_capi_test {

// 40 beats at 120 bpm mixed out at beat 32: legs of about 16 s.
constexpr int kLibraryBeats = 40;
constexpr int kLibraryMixOut = 32;
constexpr double kLibraryBpm = 120.0;

// Track n's two tones, 50 Hz apart and 100 Hz from the next track's: every
// tone of the library lies a whole number of 50 Hz steps from every other.
inline double low_hz_of(int n) { return 300.0 + 100.0 * n; }

inline std::vector<float> library_audio(int n) {
    return two_tones(kLibraryBpm, kLibraryBeats, low_hz_of(n), low_hz_of(n) + 50.0, 0.2);
}

// Alike in key, tempo and energy, the tracks rank by path: "t0", "t1", ...
inline std::string library_id(int n) { return "t" + std::to_string(n); }

inline std::string library_record(int n) { return tone_record(library_id(n), kLibraryBpm, kLibraryMixOut, -9.0); }

inline int add_library_track(KelvoPlayer* p, int n) {
    const std::vector<float> audio = library_audio(n);
    return kelvo_add_track(p, library_id(n).c_str(), audio.data(), frames_of(audio), 2, library_record(n).c_str(),
                           kLibraryBpm, 0.0, 0);
}

// `count` tracks, the first `queued` of them queued in order; not started.
inline Handle tone_library(int count, int queued, bool auto_dj) {
    Handle p = new_player();
    for (int n = 0; n < count; ++n) EXPECT_EQ(add_library_track(p.get(), n), n);
    std::vector<int> queue;
    for (int n = 0; n < queued; ++n) queue.push_back(n);
    EXPECT_EQ(kelvo_set_coming(p.get(), queue.data(), queued), 0);
    EXPECT_EQ(kelvo_set_auto_dj(p.get(), auto_dj ? 1 : 0), 1);
    return p;
}

inline std::vector<int> queue_of(KelvoPlayer* p) {
    const int count = kelvo_queue(p, nullptr, 0);
    std::vector<int> queue(static_cast<size_t>(std::max(count, 0)));
    EXPECT_EQ(kelvo_queue(p, queue.data(), count), count);
    return queue;
}

inline std::vector<KelvoAutoDjPick> picks_from(KelvoPlayer* p, int from = 0) {
    const int count = kelvo_auto_dj_picks(p, from, nullptr, 0);
    std::vector<KelvoAutoDjPick> picks(static_cast<size_t>(std::max(count, 0)));
    EXPECT_EQ(kelvo_auto_dj_picks(p, from, picks.data(), count), count);
    return picks;
}

inline std::vector<int> needs_of(KelvoPlayer* p) {
    const int count = kelvo_needed_tracks(p, nullptr, 0);
    std::vector<int> needed(static_cast<size_t>(std::max(count, 0)));
    EXPECT_EQ(kelvo_needed_tracks(p, needed.data(), count), count);
    return needed;
}

// The magnitude of the left channel at `hz` over [from, from + frames).
inline double tone_magnitude(const std::vector<float>& mix, size_t from, size_t frames, double hz) {
    constexpr double kPi = 3.14159265358979323846;
    const double w = 2.0 * kPi * hz / KELVO_SAMPLE_RATE;
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        re += mix[(from + i) * 2] * std::cos(w * static_cast<double>(i));
        im -= mix[(from + i) * 2] * std::sin(w * static_cast<double>(i));
    }
    return 2.0 * std::hypot(re, im) / static_cast<double>(frames);
}

// The track of the `tracks` whose tone sounds loudest over the half second
// at `from`; -1 when none sounds at a tenth of its own level.
inline int track_heard(const std::vector<float>& mix, size_t from, int tracks) {
    constexpr size_t kWindow = KELVO_SAMPLE_RATE / 2;
    int best = -1;
    double loudest = 0.0;
    for (int n = 0; n < tracks; ++n) {
        const double m = tone_magnitude(mix, from, kWindow, low_hz_of(n));
        if (m > loudest) {
            loudest = m;
            best = n;
        }
    }
    return loudest > 0.02 ? best : -1;
}

// The tracks heard one after another, each once per stretch it is the
// loudest for a whole second; silence is left out.
inline std::vector<int> tracks_heard(const std::vector<float>& mix, int tracks) {
    constexpr size_t kStep = KELVO_SAMPLE_RATE / 2;
    std::vector<int> order;
    std::vector<int> per_step;
    for (size_t at = 0; (at + kStep) * 2 <= mix.size(); at += kStep) per_step.push_back(track_heard(mix, at, tracks));
    for (size_t i = 0; i + 1 < per_step.size(); ++i)
        if (per_step[i] >= 0 && per_step[i] == per_step[i + 1] && (order.empty() || order.back() != per_step[i]))
            order.push_back(per_step[i]);
    return order;
}

// Seconds from the start of the last track's final stretch as the loudest
// to the last half second its tone sounds in: how much of it the mix plays.
inline double last_track_heard_s(const std::vector<float>& mix, int tracks) {
    constexpr size_t kStep = KELVO_SAMPLE_RATE / 2;
    std::vector<int> per_step;
    for (size_t at = 0; (at + kStep) * 2 <= mix.size(); at += kStep) per_step.push_back(track_heard(mix, at, tracks));
    size_t last = per_step.size();
    while (last > 0 && per_step[last - 1] < 0) --last;
    if (last == 0) return 0.0;
    const int track = per_step[last - 1];
    size_t first = last - 1;
    while (first > 0 && per_step[first - 1] == track) --first;
    return static_cast<double>(last - first) * 0.5;
}

// The longest run of frames, up to `until`, whose level stays under -60 dBFS
// over every 10 ms.
inline double longest_silence_s(const std::vector<float>& mix, size_t until) {
    constexpr size_t kBlock = KELVO_SAMPLE_RATE / 100;
    size_t run = 0, longest = 0;
    for (size_t at = 0; at + kBlock <= until && (at + kBlock) * 2 <= mix.size(); at += kBlock) {
        double sum = 0.0;
        for (size_t i = at; i < at + kBlock; ++i) sum += mix[i * 2] * mix[i * 2];
        run = sum / kBlock < 1e-6 ? run + kBlock : 0;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest) / KELVO_SAMPLE_RATE;
}

}  // namespace kelvo_capi_test
