// The streaming player driven through its C interface, as the application's
// feeder drives it (4096-frame pulls until the mix ends), over the two
// demonstration tracks, over a longer queue of synthetic tracks at other
// tempi, and over short queues at master tempi from 70 to 174 bpm, with each
// stretcher. Counters:
//   mix_s_per_cpu_s       seconds of mix rendered per CPU second of the process
//   pull_cpu_median_ms, pull_cpu_p99_ms, pull_cpu_max_ms
//                         distribution of the CPU time of the calling thread
//                         one pull took (the engine renders on that thread
//                         alone), unaffected by other load on the machine
//   max_pull_ms           the longest pull by the player's own steady clock,
//                         from its state record: wall time, so it includes any
//                         preemption by other processes
//   peak_MB_per_loaded_min  the process's peak resident memory while the
//                         player lives (VmHWM, reset through clear_refs just
//                         before it is created) above the resident memory at
//                         that moment, per minute of audio loaded into it
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine/capi/mix_material.h"
#include "kelvo/engine_rate.h"
#include "kelvo/kelvo.h"

namespace {

using kelvo_mix_material::MixTrack;

constexpr int kPullFrames = 4096;

const std::vector<MixTrack>& demo_pair() {
    static const std::vector<MixTrack> tracks = [] {
        std::vector<MixTrack> t;
        std::string error;
        if (!kelvo_mix_material::demo_tracks(t, error)) std::fprintf(stderr, "demo tracks: %s\n", error.c_str());
        return t;
    }();
    return tracks;
}

const std::vector<MixTrack>& synthetic_queue() {
    static const std::vector<MixTrack> tracks = kelvo_mix_material::synthetic_tracks();
    return tracks;
}

// A field of /proc/self/status in kB, or -1.
long status_kb(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Brings the peak down to what is resident now; false where the kernel does
// not allow it.
bool reset_peak_memory() {
    malloc_trim(0);
    std::ofstream clear_refs("/proc/self/clear_refs");
    clear_refs << "5";
    clear_refs.close();
    return static_cast<bool>(clear_refs);
}

double max_pull_ms_of(KelvoPlayer* p) {
    char buf[1600];
    if (kelvo_state_json(p, buf, static_cast<int>(sizeof buf)) < 0) return -1.0;
    const std::string record(buf);
    const std::string key = "\"max_pull_ms\": ";
    const size_t at = record.find(key);
    return at == std::string::npos ? -1.0 : std::stod(record.substr(at + key.size()));
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    const size_t k = std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

void run_mix(benchmark::State& state, const std::vector<MixTrack>& tracks, int use_rubber_band) {
    if (tracks.empty()) {
        state.SkipWithError("no material");
        return;
    }
    double loaded_minutes = 0.0;
    for (const MixTrack& t : tracks) loaded_minutes += t.minutes();
    std::vector<int> queue(tracks.size());
    for (size_t i = 0; i < queue.size(); ++i) queue[i] = static_cast<int>(i);

    std::vector<float> block(static_cast<size_t>(kPullFrames) * 2);
    std::vector<double> pull_ms;
    double mix_frames = 0.0, max_pull_ms = 0.0, peak_mb = 0.0;
    bool peak_known = true;
    for (auto _ : state) {
        peak_known = reset_peak_memory() && peak_known;
        const long resident_kb = status_kb("VmRSS");
        KelvoPlayer* p = kelvo_create(use_rubber_band);
        for (const MixTrack& t : tracks) kelvo_mix_material::add_track(p, t);
        kelvo_set_queue(p, queue.data(), static_cast<int>(queue.size()));
        kelvo_start(p);
        size_t frames = 0;
        for (;;) {
            const double began = thread_cpu_ms();
            const int n = kelvo_pull(p, block.data(), kPullFrames);
            pull_ms.push_back(thread_cpu_ms() - began);
            if (n <= 0) break;
            frames += static_cast<size_t>(n);
        }
        mix_frames = static_cast<double>(frames);
        max_pull_ms = std::max(max_pull_ms, max_pull_ms_of(p));
        peak_mb = std::max(peak_mb, static_cast<double>(status_kb("VmHWM") - resident_kb) / 1024.0);
        kelvo_destroy(p);
    }
    state.counters["mix_s_per_cpu_s"] =
        benchmark::Counter(mix_frames / kelvo::kEngineRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["mix_min"] = mix_frames / kelvo::kEngineRate / 60.0;
    state.counters["pull_cpu_median_ms"] = percentile(pull_ms, 0.5);
    state.counters["pull_cpu_p99_ms"] = percentile(pull_ms, 0.99);
    state.counters["pull_cpu_max_ms"] = pull_ms.empty() ? 0.0 : *std::max_element(pull_ms.begin(), pull_ms.end());
    state.counters["max_pull_ms"] = max_pull_ms;
    if (peak_known) state.counters["peak_MB_per_loaded_min"] = peak_mb / loaded_minutes;
}

void BM_Mix(benchmark::State& state, const std::vector<MixTrack>& (*material)(), int use_rubber_band) {
    run_mix(state, material(), use_rubber_band);
}

void BM_MasterTempo(benchmark::State& state, double bpm, int use_rubber_band) {
    run_mix(state, kelvo_mix_material::queue_at_master_tempo(bpm), use_rubber_band);
}

// One iteration renders minutes of mix, several seconds of work.
void one_long_run(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kSecond)->MeasureProcessCPUTime()->Iterations(1);
}

BENCHMARK_CAPTURE(BM_Mix, demo_pair_phase_vocoder, demo_pair, 0)->Apply(one_long_run);
BENCHMARK_CAPTURE(BM_Mix, demo_pair_rubber_band, demo_pair, 1)->Apply(one_long_run);
BENCHMARK_CAPTURE(BM_Mix, synthetic_queue_phase_vocoder, synthetic_queue, 0)->Apply(one_long_run);
BENCHMARK_CAPTURE(BM_Mix, synthetic_queue_rubber_band, synthetic_queue, 1)->Apply(one_long_run);
BENCHMARK_CAPTURE(BM_MasterTempo, 70_bpm_phase_vocoder, 70.0, 0)->Apply(one_long_run);
BENCHMARK_CAPTURE(BM_MasterTempo, 70_bpm_rubber_band, 70.0, 1)->Apply(one_long_run);
BENCHMARK_CAPTURE(BM_MasterTempo, 100_bpm_phase_vocoder, 100.0, 0)->Apply(one_long_run);
BENCHMARK_CAPTURE(BM_MasterTempo, 100_bpm_rubber_band, 100.0, 1)->Apply(one_long_run);
BENCHMARK_CAPTURE(BM_MasterTempo, 126_bpm_phase_vocoder, 126.0, 0)->Apply(one_long_run);
BENCHMARK_CAPTURE(BM_MasterTempo, 126_bpm_rubber_band, 126.0, 1)->Apply(one_long_run);
BENCHMARK_CAPTURE(BM_MasterTempo, 174_bpm_phase_vocoder, 174.0, 0)->Apply(one_long_run);
BENCHMARK_CAPTURE(BM_MasterTempo, 174_bpm_rubber_band, 174.0, 1)->Apply(one_long_run);

}  // namespace

BENCHMARK_MAIN();
