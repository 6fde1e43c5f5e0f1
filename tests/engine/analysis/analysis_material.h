// Audio with a known answer for the analyser: clicks on a grid, chord
// progressions in a key over a steady kick, noise and silence.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/synthetic_tracks.h"

namespace kelvo_test {

constexpr double kRate = 44100.0;

inline std::vector<float> clicks(double bpm, double first_beat_s, double seconds) {
    return click_track("clicks", bpm, first_beat_s, seconds).samples;
}

inline std::vector<float> silence(double seconds) {
    return std::vector<float>(static_cast<size_t>(seconds * kRate) * 2, 0.0f);
}

// Uniform white noise at about -10 dBFS, the same every run.
inline std::vector<float> white_noise(double seconds) {
    std::vector<float> out(static_cast<size_t>(seconds * kRate) * 2);
    std::uint32_t state = 0x1234567u;
    for (float& x : out) {
        state = state * 1664525u + 1013904223u;
        x = 0.5f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

// A bar per chord over a kick on every beat: I-V-vi-IV in a major key,
// i-VI-III-VII in a minor one, each chord a root-position triad of tones
// with their first overtones and the root an octave and a half below.
inline std::vector<float> chord_progression(int tonic, bool minor, double bpm, double seconds) {
    std::vector<float> out = click_track("kick", bpm, 0.0, seconds).samples;
    const std::array<int, 4> major_roots{0, 7, 9, 5};
    const std::array<int, 4> minor_roots{0, 8, 3, 10};
    const std::array<bool, 4> major_minor_chord{false, false, true, false};
    const std::array<bool, 4> minor_minor_chord{true, false, false, false};
    const size_t frames = out.size() / 2;
    const double bar_s = 4 * 60.0 / bpm;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const size_t bar = static_cast<size_t>(t / bar_s) % 4;
        const int root = 60 + tonic + (minor ? minor_roots[bar] : major_roots[bar]);
        const bool minor_chord = minor ? minor_minor_chord[bar] : major_minor_chord[bar];
        const std::array<int, 4> notes{root, root + (minor_chord ? 3 : 4), root + 7, root - 24};
        const double in_bar = std::fmod(t, bar_s);
        const double envelope = std::min(1.0, in_bar / 0.01) * std::exp(-in_bar / 3.0);
        double y = 0.0;
        for (const int note : notes) {
            const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
            for (int h = 1; h <= 3; ++h) y += std::sin(2.0 * M_PI * hz * h * t) / (h * h);
        }
        out[2 * i] += static_cast<float>(0.06 * envelope * y);
        out[2 * i + 1] += static_cast<float>(0.06 * envelope * y);
    }
    return out;
}

}  // namespace kelvo_test
