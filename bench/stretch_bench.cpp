// Throughput of the time stretchers: 30 s of music-like stereo at the engine's rate
// stretched at rate 1.04, reported as seconds of audio per CPU second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "kelvo/engine_rate.h"
#include "stretch/phase_vocoder.h"
#include "stretch/rubberband_stretcher.h"
#include "stretch/stretcher.h"

namespace {

using kelvo::kEngineRate;
constexpr double kSeconds = 30.0;
constexpr double kRate = 1.04;
constexpr double kPi = 3.14159265358979323846;

// A bass line, a sustained chord spread across the stereo field and decaying
// noise bursts on every eighth note at 120 BPM: tonal and transient material
// at once, like the tracks the renderer stretches.
std::vector<float> music_like_stereo() {
    const size_t frames = static_cast<size_t>(kSeconds * kEngineRate);
    const size_t burst_period = static_cast<size_t>(0.25 * kEngineRate);
    std::mt19937 noise_source(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> signal(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kEngineRate;
        const double bass = 0.30 * std::sin(2.0 * kPi * 55.0 * t);
        const double chord_left = 0.10 * std::sin(2.0 * kPi * 220.0 * t) + 0.08 * std::sin(2.0 * kPi * 329.6 * t);
        const double chord_right = 0.10 * std::sin(2.0 * kPi * 277.2 * t) + 0.06 * std::sin(2.0 * kPi * 440.0 * t);
        const double since_burst = static_cast<double>(i % burst_period) / kEngineRate;
        const double burst = 0.25 * std::exp(-since_burst * 40.0);
        signal[2 * i] = static_cast<float>(bass + chord_left + burst * noise(noise_source));
        signal[2 * i + 1] = static_cast<float>(bass + chord_right + burst * noise(noise_source));
    }
    return signal;
}

const std::vector<float>& test_signal() {
    static const std::vector<float> signal = music_like_stereo();
    return signal;
}

// Shared by every stretcher's benchmark so their figures compare directly.
void stretch_test_signal(benchmark::State& state, kelvo::TimeStretcher& stretcher) {
    const std::vector<float>& signal = test_signal();
    for (auto _ : state) {
        stretcher.set_input(signal.data(), signal.size() / 2);
        stretcher.set_rate(kRate);
        stretcher.set_target_output_frames(0);
        while (stretcher.step()) {}
        stretcher.finish();
        benchmark::DoNotOptimize(stretcher.output().data());
    }
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PhaseVocoderStretch(benchmark::State& state) {
    kelvo::PhaseVocoder stretcher(2, kEngineRate);
    stretch_test_signal(state, stretcher);
}
BENCHMARK(BM_PhaseVocoderStretch)->Unit(benchmark::kMillisecond);

void BM_RubberBandStretch(benchmark::State& state) {
    kelvo::RubberBandStretcher stretcher(2, kEngineRate);
    stretch_test_signal(state, stretcher);
}
BENCHMARK(BM_RubberBandStretch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
