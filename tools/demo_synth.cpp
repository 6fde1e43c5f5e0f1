#include "demo_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "demo_arrangement.h"
#include "demo_dsp.h"

namespace quorvel_demo {

namespace {

struct Chord {
    int bass_root;             // MIDI note
    std::array<int, 3> notes;  // MIDI notes of the pad voicing
};

// Voiced from F4 upwards so that the band below 150 Hz belongs to kick and
// bass alone, as it does in a mixed club track.
constexpr Chord kGm{43, {67, 70, 74}};
constexpr Chord kCm{36, {67, 72, 75}};
constexpr Chord kEb{39, {67, 70, 75}};
constexpr Chord kF{41, {65, 69, 72}};
constexpr Chord kBb{34, {65, 70, 74}};

// Index 3 of an arpeggio is the chord's first note an octave up.
constexpr int kOctaveStep = 3;

struct Style {
    std::array<Chord, 4> progression;
    std::array<int, 8> arpeggio;
    std::uint32_t noise_seed;
};

const std::array<Style, 2> kStyles{{
    {{kGm, kEb, kBb, kF}, {0, 1, 2, 3, 2, 1, 2, 1}, 0x5eed0001u},  // i-VI-III-VII
    {{kGm, kCm, kEb, kF}, {0, 2, 3, 2, 1, 2, 3, 1}, 0x5eed0002u},  // i-iv-VI-VII
}};

constexpr int kBeatsPerBar = 4;
constexpr double kPeakDbfs = -1.5;
constexpr double kMasterDrive = 2.0;
constexpr double kDetuneCents = 7.0;

constexpr double kKickStartHz = 150.0;
constexpr double kKickEndHz = 50.0;
constexpr double kKickSweepS = 0.03;
constexpr double kKickDecayS = 0.09;

constexpr double kDuckLookaheadMs = 15.0;
constexpr double kDuckRecoveryS = 0.1;

struct Stereo {
    double left;
    double right;
};

int floor_mod(int a, int n) {
    const int r = a % n;
    return r < 0 ? r + n : r;
}

int floor_div(int a, int n) { return (a - floor_mod(a, n)) / n; }

long long frame_count(const kelvo::TrackFeatures& record) {
    if (!std::isfinite(record.duration_s) || record.duration_s <= 0.0) return 0;
    return std::llround(record.duration_s * kSampleRate);
}

// Every kick is the same sound at a different level, so it is computed once.
// Starting at the cosine peak after a half-millisecond ramp gives the punch of
// a club kick and a low-band onset sharp to well under a millisecond.
std::vector<double> kick_shape() {
    const long long length = ms_to_frames(400.0);
    const double shaper = std::tanh(1.5);
    std::vector<double> shape(static_cast<size_t>(length));
    for (long long i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double sweep = (kKickStartHz - kKickEndHz) * kKickSweepS * (1.0 - std::exp(-t / kKickSweepS));
        const double phase = kPi / 2.0 + 2.0 * kPi * (kKickEndHz * t + sweep);
        const double edge = edge_gain(i, length, ms_to_frames(0.5), ms_to_frames(20.0));
        shape[static_cast<size_t>(i)] = edge * std::exp(-t / kKickDecayS) * std::tanh(1.5 * std::sin(phase)) / shaper;
    }
    return shape;
}

class TrackRenderer {
public:
    TrackRenderer(const kelvo::TrackFeatures& record, int style)
        : record_(record),
          style_(kStyles[static_cast<size_t>(floor_mod(style, static_cast<int>(kStyles.size())))]),
          noise_(style_.noise_seed),
          frames_(frame_count(record)),
          kick_(kick_shape()),
          mix_(static_cast<size_t>(2 * frames_), 0.0f),
          bus_(static_cast<size_t>(2 * frames_), 0.0f) {
        const bool has_grid = std::isfinite(record.bpm) && record.bpm > 0.0 && std::isfinite(record.first_beat_s);
        for (int beat = 0; has_grid && frame_at(beat) < frames_; ++beat) {
            beat_frames_.push_back(frame_at(beat));
            beat_levels_.push_back(layer_levels(record_, beat));
        }
    }

    std::vector<float> render() {
        for (int beat = 0; beat < beat_count(); ++beat) {
            const LayerLevels& levels = beat_levels_[static_cast<size_t>(beat)];
            add_kick(beat, levels.kick);
            add_bass(beat, levels.bass);
            add_hats(beat, levels.hats, levels.pluck);
            add_clap(beat, levels.clap);
            add_pluck(beat, levels.pluck);
            if (starts_chord(beat)) add_chord(beat, levels.chords);
        }
        mix_in_ducked_bus();
        fade_out_end();
        master();
        return std::move(mix_);
    }

private:
    int beat_count() const { return static_cast<int>(beat_frames_.size()); }

    // The engine's beat arithmetic, so every kick starts on the frame the
    // engine will expect it.
    long long frame_at(double beat) const {
        return std::llround((record_.first_beat_s + beat * 60.0 / record_.bpm) * kSampleRate);
    }

    int beat_in_bar(int beat) const { return floor_mod(beat - record_.calibration.downbeat_beat, kBeatsPerBar); }

    // Chords change on bar lines and are struck again where a section
    // begins mid-bar, so each section plays at its own level.
    bool starts_chord(int beat) const {
        return beat == 0 || beat_in_bar(beat) == 0 ||
               record_.segment_at_beat(beat) != record_.segment_at_beat(beat - 1);
    }

    const Chord& chord_at(int beat) const {
        const int bar = floor_div(beat - record_.calibration.downbeat_beat, kBeatsPerBar);
        return style_.progression[static_cast<size_t>(floor_mod(bar, static_cast<int>(style_.progression.size())))];
    }

    // Adds voice(i) for i in [0, length) at `start`, with linear edge fades.
    template <class Voice>
    void add_note(std::vector<float>& target, long long start, long long length, long long fade_in, long long fade_out,
                  Voice voice) {
        const long long end = std::min(start + length, frames_);
        for (long long frame = start; frame < end; ++frame) {
            const long long i = frame - start;
            const Stereo s = voice(i);
            if (frame < 0) continue;  // a grid starting before the audio
            const double edge = edge_gain(i, length, fade_in, fade_out);
            target[static_cast<size_t>(2 * frame)] += static_cast<float>(edge * s.left);
            target[static_cast<size_t>(2 * frame + 1)] += static_cast<float>(edge * s.right);
        }
    }

    template <class Envelope>
    void add_noise_hit(long long start, long long length, Biquad filter, double gain, Envelope envelope, Stereo pan) {
        add_note(mix_, start, length, ms_to_frames(0.3), ms_to_frames(5.0), [&](long long i) {
            const double y = gain * envelope(static_cast<double>(i) / kSampleRate) * filter.process(noise_.next());
            return Stereo{y * pan.left, y * pan.right};
        });
    }

    void add_kick(int beat, double level) {
        const double gain = 0.8 * level;
        add_note(mix_, frame_at(beat), static_cast<long long>(kick_.size()), 0, 0, [&](long long i) {
            const double y = gain * kick_[static_cast<size_t>(i)];
            return Stereo{y, y};
        });
    }

    void add_bass(int beat, double level) {
        if (level <= 0.0) return;
        // Off-beat notes that stop before the next kick: the house bass, and
        // it leaves every kick alone in the low band.
        const long long start = frame_at(beat + 0.5);
        const long long length = frame_at(beat + 0.9) - start;
        const int note = chord_at(beat).bass_root + (beat_in_bar(beat) == kBeatsPerBar - 1 ? 12 : 0);
        const double step = 2.0 * kPi * midi_to_hz(note) / kSampleRate;
        const double gain = 0.5 * level;
        add_note(mix_, start, length, ms_to_frames(3.0), ms_to_frames(10.0), [&](long long i) {
            const double p = step * static_cast<double>(i);
            const double t = static_cast<double>(i) / kSampleRate;
            const double tone = std::sin(p) + 0.35 * std::sin(2.0 * p) + 0.15 * std::sin(3.0 * p);
            const double y = gain * (0.8 + 0.2 * std::exp(-t / 0.05)) * std::tanh(1.2 * tone);
            return Stereo{y, y};
        });
    }

    void add_hats(int beat, double level, double sixteenths) {
        if (level <= 0.0) return;
        add_noise_hit(
            frame_at(beat + 0.5), ms_to_frames(90.0), Biquad::high_pass(7000.0, 0.7), 0.16 * level,
            [](double t) { return std::exp(-t / 0.035); }, Stereo{0.8, 1.0});
        if (sixteenths <= 0.0) return;
        for (const double offset : {0.25, 0.75})
            add_noise_hit(
                frame_at(beat + offset), ms_to_frames(40.0), Biquad::high_pass(9000.0, 0.7), 0.07 * level * sixteenths,
                [](double t) { return std::exp(-t / 0.012); }, Stereo{1.0, 0.75});
    }

    void add_clap(int beat, double level) {
        if (level <= 0.0 || beat_in_bar(beat) % 2 == 0) return;
        // Three quick bursts before the tail are what make noise sound like
        // hands.
        const auto envelope = [](double t) {
            return t < 0.024 ? std::exp(-std::fmod(t, 0.008) / 0.0025) : std::exp(-(t - 0.024) / 0.08);
        };
        add_noise_hit(frame_at(beat), ms_to_frames(300.0), Biquad::band_pass(1300.0, 1.1), 0.9 * level, envelope,
                      Stereo{1.0, 1.0});
    }

    void add_pluck(int beat, double level) {
        if (level <= 0.0) return;
        const Chord& chord = chord_at(beat);
        const double gain = 0.06 * level;
        for (int sixteenth = 0; sixteenth < 4; ++sixteenth) {
            const int step = beat_in_bar(beat) * 4 + sixteenth;
            const int index = style_.arpeggio[static_cast<size_t>(step) % style_.arpeggio.size()];
            const int note =
                12 + (index == kOctaveStep ? chord.notes[0] + 12 : chord.notes[static_cast<size_t>(index)]);
            const long long start = frame_at(beat + sixteenth / 4.0);
            const long long length = frame_at(beat + (sixteenth + 1) / 4.0) - start + ms_to_frames(40.0);
            const Stereo pan = sixteenth % 2 == 0 ? Stereo{1.0, 0.6} : Stereo{0.6, 1.0};
            SawOscillator saw(midi_to_hz(note), 0.0);
            add_note(bus_, start, length, ms_to_frames(2.0), ms_to_frames(10.0), [&](long long i) {
                const double y = gain * std::exp(-static_cast<double>(i) / kSampleRate / 0.07) * saw.next();
                return Stereo{y * pan.left, y * pan.right};
            });
        }
    }

    void add_chord(int beat, double level) {
        const Chord& chord = chord_at(beat);
        int next = beat + 1;
        while (next < beat_count() && !starts_chord(next)) ++next;
        const long long start = frame_at(beat);
        // The release runs past the next chord's start so consecutive chords
        // overlap instead of leaving a gap.
        const long long release = ms_to_frames(60.0);
        const long long length = frame_at(next) - start + release;
        const double gain = 0.07 * level;
        const double detune = std::pow(2.0, kDetuneCents / 1200.0);
        for (size_t v = 0; v < chord.notes.size(); ++v) {
            const double hz = midi_to_hz(chord.notes[v]);
            // One saw tuned down on the left and one tuned up on the right
            // give the pad its width.
            SawOscillator left(hz / detune, 0.31 * static_cast<double>(v));
            SawOscillator right(hz * detune, 0.67 * static_cast<double>(v));
            add_note(bus_, start, length, ms_to_frames(30.0), release, [&](long long) {
                return Stereo{gain * left.next(), gain * right.next()};
            });
        }
    }

    // How far one kick pulls the chord bus down at `offset` frames from it:
    // a short look-ahead ramp keeps the low band quiet right before each
    // kick, then the usual release.
    static double duck_shape(long long offset) {
        const long long lookahead = ms_to_frames(kDuckLookaheadMs);
        if (offset < -lookahead) return 0.0;
        if (offset < 0) return static_cast<double>(offset + lookahead) / static_cast<double>(lookahead);
        return std::exp(-static_cast<double>(offset) / (kDuckRecoveryS * kSampleRate));
    }

    void mix_in_ducked_bus() {
        std::array<Biquad, 2> high_pass{Biquad::high_pass(220.0, 0.707), Biquad::high_pass(220.0, 0.707)};
        std::array<Biquad, 2> low_pass{Biquad::low_pass(3200.0, 0.707), Biquad::low_pass(3200.0, 0.707)};
        int next = 0;  // first beat after the current frame
        for (long long frame = 0; frame < frames_; ++frame) {
            while (next < beat_count() && beat_frames_[static_cast<size_t>(next)] <= frame) ++next;
            double gain = 1.0;
            for (const int beat : {next - 1, next}) {
                if (beat < 0 || beat >= beat_count()) continue;
                const double depth = beat_levels_[static_cast<size_t>(beat)].pump;
                gain *= 1.0 - depth * duck_shape(frame - beat_frames_[static_cast<size_t>(beat)]);
            }
            for (size_t ch = 0; ch < 2; ++ch) {
                const size_t at = static_cast<size_t>(2 * frame) + ch;
                const double filtered = low_pass[ch].process(high_pass[ch].process(bus_[at]));
                mix_[at] += static_cast<float>(gain * filtered);
            }
        }
    }

    // The last bar is cut by the track's end; a short fade keeps that silent.
    void fade_out_end() {
        const long long length = std::min(ms_to_frames(20.0), frames_);
        for (long long i = 0; i < length; ++i) {
            const long long frame = frames_ - length + i;
            const float g = static_cast<float>(edge_gain(i, length, 0, length));
            mix_[static_cast<size_t>(2 * frame)] *= g;
            mix_[static_cast<size_t>(2 * frame + 1)] *= g;
        }
    }

    // Saturating the full-scale mix gently gives it the density of a
    // mastered club track; the final gain then sets the peak.
    void master() {
        float peak = 0.0f;
        for (const float x : mix_) peak = std::max(peak, std::fabs(x));
        if (peak <= 0.0f) return;
        const double ceiling = std::pow(10.0, kPeakDbfs / 20.0);
        for (float& x : mix_)
            x = static_cast<float>(ceiling * std::tanh(kMasterDrive * x / peak) / std::tanh(kMasterDrive));
    }

    const kelvo::TrackFeatures& record_;
    const Style& style_;
    NoiseSource noise_;
    long long frames_;
    std::vector<double> kick_;
    std::vector<float> mix_;
    std::vector<float> bus_;  // chords and pluck, filtered and ducked together
    std::vector<long long> beat_frames_;
    std::vector<LayerLevels> beat_levels_;
};

}  // namespace

std::vector<float> synthesise_demo_track(const kelvo::TrackFeatures& record, int style) {
    return TrackRenderer(record, style).render();
}

}  // namespace quorvel_demo
