// Library file of 1,000 realistic records: our load, save and parse, and
// nlohmann's parse of the same text as the reference.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "kelvo/library.h"

namespace {

constexpr int kRecords = 1000;

// Names, key and calibration follow from i, the measurements from the shared generator. Each draw
// advances that generator, so adding, removing or reordering one changes the values that come
// after it, in later records too.
kelvo::TrackFeatures realistic_record(int i, std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    kelvo::TrackFeatures f;
    f.path = "/home/dj/Music/Collection " + std::to_string(i / 100) + "/Artist " + std::to_string(i % 37) +
             " - Track Title Number " + std::to_string(i) + " (Extended Mix).flac";
    f.title = "Track Title Number " + std::to_string(i) + " (Extended Mix)";
    f.artist = "Artist " + std::to_string(i % 37);
    f.duration_s = 180.0 + unit(rng) * 240.0;
    f.has_bpm = true;
    f.bpm = 118.0 + unit(rng) * 14.0;
    f.bpm_confidence = unit(rng);
    f.first_beat_s = unit(rng);
    // The number runs from 1 to 12 while the letter alternates: i = 0 gives 1B, i = 1 gives 2A, i
    // = 12 is back at 1B.
    f.camelot = std::to_string(1 + i % 12) + (i % 2 ? "A" : "B");
    f.key_confidence = unit(rng);
    f.energy = unit(rng) * 10.0;
    f.loudness_db = -14.0 + unit(rng) * 8.0;
    const char* kinds[] = {"intro", "verse", "chorus", "verse", "chorus", "interlude", "verse", "chorus", "outro"};
    int beat = 0;
    for (const char* kind : kinds) {
        // unit stays below 1, so a segment lasts 8 to 71 beats. Each starts on the beat where the
        // one before ended, leaving no gaps.
        const int length = 8 + static_cast<int>(unit(rng) * 64);
        f.segments.push_back({kind, beat, beat + length, unit(rng) * 10.0});
        beat += length;
    }
    // Index 2 is the first chorus and the last entry the outro, so these two lines depend on the
    // order of kinds.
    f.mix_in_beat = f.segments[2].start_beat;
    f.mix_out_beat = f.segments.back().start_beat;
    f.low_in = unit(rng);
    f.low_out = unit(rng);
    f.analyser_version = 2;
    f.calibration.manual = i % 10 == 0;
    f.calibration.nudge_ms = i % 10 == 0 ? 3.5 : 0.0;
    return f;
}

// Holds the same library twice: as a file for the load and save benchmarks, and as text in memory
// for the parsers.
struct Fixture {
    std::string path;
    std::string text;
    Fixture() {
        // A fixed seed, so repeated runs of one build measure the same records.
        std::mt19937 rng(20261216);
        kelvo::LocalLibrary lib;
        for (int i = 0; i < kRecords; ++i) lib.entries.push_back(realistic_record(i, rng));
        // The process id keeps runs at the same time from sharing a file.
        path = "/tmp/kelvo_bench_library_" + std::to_string(::getpid()) + ".json";
        lib.save(path);
        text = lib.serialise();
    }
    // The .out file exists only if a save benchmark ran; otherwise its removal just fails, and the
    // result is ignored.
    ~Fixture() {
        std::remove(path.c_str());
        std::remove((path + ".out").c_str());
    }
};

// Built on the first call and destroyed at normal exit, which removes the files.
const Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_OurParse(benchmark::State& state) {
    // Fetched before the loop, so building the fixture is not timed.
    const std::string& text = fixture().text;
    for (auto _ : state) {
        kelvo::Json value;
        std::string error;
        benchmark::DoNotOptimize(kelvo::json_parse(text, value, error));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = fixture().text;
    for (auto _ : state) {
        // The false turns exceptions off: a failed parse yields a discarded value instead.
        nlohmann::ordered_json value = nlohmann::ordered_json::parse(text, nullptr, false);
        benchmark::DoNotOptimize(value.is_discarded());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The unordered form is nlohmann's fastest; ours keeps member order like
// ordered_json does, so both are shown.
void BM_NlohmannParseUnordered(benchmark::State& state) {
    const std::string& text = fixture().text;
    for (auto _ : state) {
        nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
        benchmark::DoNotOptimize(value.is_discarded());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_LibraryLoad(benchmark::State& state) {
    for (auto _ : state) {
        kelvo::LocalLibrary lib;
        benchmark::DoNotOptimize(lib.load(fixture().path));
    }
}

// The load stays outside the loop, so only saving is timed. Output goes to a second path, leaving
// the file the load benchmarks read unchanged.
void BM_LibrarySave(benchmark::State& state) {
    kelvo::LocalLibrary lib;
    lib.load(fixture().path);
    for (auto _ : state) benchmark::DoNotOptimize(lib.save(fixture().path + ".out"));
}

void BM_LibraryLoadAndSave(benchmark::State& state) {
    for (auto _ : state) {
        kelvo::LocalLibrary lib;
        lib.load(fixture().path);
        benchmark::DoNotOptimize(lib.save(fixture().path + ".out"));
    }
}

}  // namespace

// Bytes per second appear for the three parsers only; the load and save benchmarks report time
// alone.
BENCHMARK(BM_OurParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParseUnordered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibrarySave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryLoadAndSave)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
