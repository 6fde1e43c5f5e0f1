// Audio with a known answer for the analyser: clicks on a grid, chord
// progressions in a key over a steady kick, drum grooves, noise and silence.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/synthetic_tracks.h"
#include "kelvo/engine_rate.h"

namespace kelvo_test {

inline std::vector<float> clicks(double bpm, double first_beat_s, double seconds) {
    return click_track("clicks", bpm, first_beat_s, seconds).samples;
}

inline std::vector<float> silence(double seconds) {
    return std::vector<float>(static_cast<size_t>(seconds * kelvo::kEngineRate) * 2, 0.0f);
}

// Uniform white noise at about -10 dBFS, the same every run.
inline std::vector<float> white_noise(double seconds) {
    std::vector<float> out(static_cast<size_t>(seconds * kelvo::kEngineRate) * 2);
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
        const double t = static_cast<double>(i) / kelvo::kEngineRate;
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

// A bar of drums: where the kick, the snare and the hi-hat strike, in beats
// from the downbeat, and where the kick strikes softly (a pickup into the
// next beat, at half the level).
struct Groove {
    std::initializer_list<double> kicks, snares, hats, soft_kicks = {};
};

// The groove played bar after bar at `bpm` from `first_beat_s` on: a kick
// that sweeps down to 45 Hz, a snare of noise and a 185 Hz tone, a short
// differenced-noise hat, louder in that order, the same every run.
inline std::vector<float> drum_groove(const Groove& groove, double bpm, double first_beat_s, double seconds) {
    const size_t frames = static_cast<size_t>(seconds * kelvo::kEngineRate);
    std::vector<float> out(frames * 2, 0.0f);
    std::uint32_t state = 0x2545F491u;
    const auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    };
    const auto strike = [&](double at_s, double length_s, double gain, auto sample) {
        const long start = std::lround(at_s * kelvo::kEngineRate);
        const long length = std::lround(length_s * kelvo::kEngineRate);
        for (long i = 0; i < length && start + i < static_cast<long>(frames); ++i) {
            const float y = static_cast<float>(gain * sample(static_cast<double>(i) / kelvo::kEngineRate));
            out[2 * static_cast<size_t>(start + i)] += y;
            out[2 * static_cast<size_t>(start + i) + 1] += y;
        }
    };
    const auto kick = [](double t) {
        return std::sin(2.0 * M_PI * (45.0 * t + 3.0 * (1.0 - std::exp(-t / 0.04)))) * std::exp(-t / 0.18);
    };
    const auto snare = [&noise](double t) {
        return (0.6 * noise() + 0.4 * std::sin(2.0 * M_PI * 185.0 * t)) * std::exp(-t / 0.06);
    };
    double previous = 0.0;
    const auto hat = [&noise, &previous](double t) {
        const double n = noise();
        const double y = 0.5 * (n - previous) * std::exp(-t / 0.025);
        previous = n;
        return y;
    };
    const double beat_s = 60.0 / bpm;
    for (double bar = first_beat_s; bar < seconds; bar += 4.0 * beat_s) {
        for (const double b : groove.kicks) strike(bar + b * beat_s, 0.35, 0.7, kick);
        for (const double b : groove.soft_kicks) strike(bar + b * beat_s, 0.35, 0.35, kick);
        for (const double b : groove.snares) strike(bar + b * beat_s, 0.25, 0.4, snare);
        for (const double b : groove.hats) strike(bar + b * beat_s, 0.08, 0.2, hat);
    }
    return out;
}

}  // namespace kelvo_test
