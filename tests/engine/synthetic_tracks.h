// Small synthetic tracks for renderer and player tests.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "common/track.h"

namespace kelvo_test {

// A track of `seconds` length whose every sample is `left` / `right`.
inline kelvo::Track constant_track(const std::string& id, double bpm, double seconds, float left, float right) {
    kelvo::Track t;
    t.id = id;
    t.bpm = bpm;
    t.first_beat_s = 0.0;
    const size_t frames = static_cast<size_t>(seconds * t.sample_rate);
    t.samples.resize(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        t.samples[i * 2] = left;
        t.samples[i * 2 + 1] = right;
    }
    return t;
}

// A short decaying 60 Hz burst on every beat of the grid: sharp onsets a
// detector can place to the frame.
inline kelvo::Track click_track(const std::string& id, double bpm, double first_beat_s, double seconds) {
    kelvo::Track t;
    t.id = id;
    t.bpm = bpm;
    t.first_beat_s = first_beat_s;
    const size_t frames = static_cast<size_t>(seconds * t.sample_rate);
    t.samples.assign(frames * 2, 0.0f);
    for (int b = 0;; ++b) {
        const long start = std::lround(t.beat_frame(b));
        if (start >= static_cast<long>(frames)) break;
        for (int i = 0; i < 2205 && start + i < static_cast<long>(frames); ++i) {
            const double x = 0.8 * std::exp(-i / 300.0) * std::sin(2.0 * M_PI * 60.0 * i / t.sample_rate + M_PI / 2);
            t.samples[(start + i) * 2] = static_cast<float>(x);
            t.samples[(start + i) * 2 + 1] = static_cast<float>(x);
        }
    }
    return t;
}

// Frames where the absolute left sample first rises above `threshold` after
// at least `gap` quiet frames.
inline std::vector<size_t> onsets(const std::vector<float>& interleaved, float threshold, size_t gap) {
    std::vector<size_t> found;
    size_t quiet = gap;
    for (size_t i = 0; i < interleaved.size() / 2; ++i) {
        if (std::fabs(interleaved[i * 2]) > threshold) {
            if (quiet >= gap) found.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return found;
}

}  // namespace kelvo_test
