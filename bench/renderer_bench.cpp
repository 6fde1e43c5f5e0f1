// Cost of the transition renderer: one transition piece per kind with each
// stretcher, and the 16-beat stretched append the player renders between
// transitions, on beat-gridded synthetic tracks at 126 and 125 bpm.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "kelvo/engine_rate.h"
#include "mix/renderer.h"

namespace {

using kelvo::kEngineRate;
constexpr double kPi = 3.14159265358979323846;
constexpr int kTrackBeats = 64;
constexpr int kStartBeat = 16;
constexpr int kPreBeats = 6;
constexpr int kPostBeats = 6;
constexpr int kAppendBeats = 16;

// A decaying kick on every beat, an off-beat bass note and a sustained
// chord: the transients and tones a stretcher and the beat corrector meet in
// a dance track.
kelvo::Track gridded_track(const std::string& id, double bpm) {
    kelvo::Track t;
    t.id = id;
    t.bpm = bpm;
    t.first_beat_s = 0.1;
    const double fpb = t.frames_per_beat();
    const size_t frames = static_cast<size_t>(std::ceil(t.beat_frame(kTrackBeats)));
    t.samples.resize(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double beats = (static_cast<double>(i) - t.first_beat_s * kEngineRate) / fpb;
        const double in_beat = beats - std::floor(beats);
        const double since_beat = in_beat * fpb / kEngineRate;
        const double time = static_cast<double>(i) / kEngineRate;
        const double kick =
            beats >= 0.0 ? 0.8 * std::exp(-since_beat / 0.09) * std::cos(2.0 * kPi * 55.0 * since_beat) : 0.0;
        const double bass = in_beat >= 0.5 && in_beat < 0.9 ? 0.3 * std::sin(2.0 * kPi * 98.0 * time) : 0.0;
        const double chord_left = 0.06 * (std::sin(2.0 * kPi * 392.0 * time) + std::sin(2.0 * kPi * 466.2 * time));
        const double chord_right = 0.06 * (std::sin(2.0 * kPi * 587.3 * time) + std::sin(2.0 * kPi * 392.0 * time));
        t.samples[2 * i] = static_cast<float>(kick + bass + chord_left);
        t.samples[2 * i + 1] = static_cast<float>(kick + bass + chord_right);
    }
    return t;
}

const kelvo::Track& outgoing_track() {
    static const kelvo::Track track = gridded_track("a", 126.0);
    return track;
}

const kelvo::Track& incoming_track() {
    static const kelvo::Track track = gridded_track("b", 125.0);
    return track;
}

std::string stretcher_name(kelvo::StretcherKind kind) {
    return kind == kelvo::StretcherKind::RubberBand ? "rubberband" : "phasevocoder";
}

// The outgoing track sets the master tempo, as it does in the player. The
// player adds every piece to one long-lived output buffer, so `out` keeps its
// capacity between calls here too: a fresh buffer would measure the kernel's
// page faults, which outweigh the cheap kinds' own work tenfold.
void render_one_transition(benchmark::State& state, kelvo::TransitionType type, kelvo::StretcherKind kind) {
    const kelvo::Track& a = outgoing_track();
    const kelvo::Track& b = incoming_track();
    kelvo::TransitionSpec spec;
    spec.type = type;
    std::vector<float> out;
    for (auto _ : state) {
        out.clear();
        kelvo::TransitionLog log;
        kelvo::render_transition_spec(out, a, kStartBeat, b, kStartBeat, kPreBeats, kPostBeats, spec, 0.0, a.bpm, log,
                                      kind);
        benchmark::DoNotOptimize(out.data());
    }
}

void append_stretched_beats(benchmark::State& state, kelvo::StretcherKind kind) {
    const kelvo::Track& track = outgoing_track();
    std::vector<float> out;
    for (auto _ : state) {
        out.clear();
        kelvo::append_stretched(out, track, kStartBeat, kAppendBeats, 125.0, 0, kind);
        benchmark::DoNotOptimize(out.data());
    }
}

void register_benchmarks() {
    const kelvo::TransitionType kinds[] = {
        kelvo::TransitionType::Beatmatched, kelvo::TransitionType::LowEnd,   kelvo::TransitionType::Echo,
        kelvo::TransitionType::Chop,        kelvo::TransitionType::Spinback, kelvo::TransitionType::Brake,
        kelvo::TransitionType::HardCut,     kelvo::TransitionType::PureFade,
    };
    for (const kelvo::StretcherKind kind : {kelvo::StretcherKind::PhaseVocoder, kelvo::StretcherKind::RubberBand}) {
        for (const kelvo::TransitionType type : kinds) {
            const std::string name =
                "render_transition_spec/" + kelvo::transition_type_name(type) + "/" + stretcher_name(kind);
            benchmark::RegisterBenchmark(name.c_str(), render_one_transition, type, kind)
                ->Unit(benchmark::kMillisecond);
        }
        const std::string name = "append_stretched/16_beats_126_to_125/" + stretcher_name(kind);
        benchmark::RegisterBenchmark(name.c_str(), append_stretched_beats, kind)->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_benchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
