// The library view's search and sort on synthetic libraries of 1,000 and
// 10,000 tracks with titles, artists and file names in Latin and Chinese:
// a keystroke as a query is typed word by word, erasing a letter, clearing
// the search, the first sort by each column and the preparation of a new
// library. A keystroke has to be answered within 50 ms at 10,000 tracks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/LibrarySearch.h"

namespace {

using quorvel::LibraryColumn;
using quorvel::LibrarySearch;
using quorvel::LibrarySort;
using quorvel::TrackMeta;

const char* const kLatinWords[] = {"Love",  "Night",   "City",  "Dream", "Fire",    "Heart",  "Summer", "Midnight",
                                   "Dance", "Light",   "Gold",  "Rain",  "Ocean",   "Star",   "Moon",   "Electric",
                                   "Blue",  "Forever", "Wild",  "Sky",   "Lost",    "Home",   "River",  "Shadow",
                                   "Café",  "Été",     "Señor", "Neon",  "Runaway", "Sunrise"};
const char* const kChineseWords[] = {"夜空", "星光", "爱情", "城市", "梦想", "海风", "月亮", "青春", "远方", "时间",
                                     "回忆", "晴天", "故乡", "飞鸟", "烟火", "雨季", "孤独", "少年", "光年", "心跳"};
const char* const kMixes[] = {"", "", "", " (Extended Mix)", " (Radio Edit)", " (Remix)", " (Live)", " (Club Mix)"};
const char* const kArtists[] = {
    "Daft Punk", "Avicii",    "deadmau5", "M83",        "Røyksopp", "Moby",     "The Chemical Brothers",
    "Björk",     "Kraftwerk", "Justice",  "Disclosure", "Bonobo",   "Four Tet", "Caribou",
    "周杰伦",    "王菲",      "陈奕迅",   "邓紫棋",     "五月天",   "林俊杰",   "逃跑计划",
    "朴树",      "李健",      "张学友",   "Łukasz",     "DJ Snake", "Zedd",     "Calvin Harris"};
const char* const kFolders[] = {"", "Downloads/", "CD Rips/", "收藏/", "Beatport 2023/"};
const char* const kExtensions[] = {".mp3", ".flac", ".wav", ".m4a", ".ogg"};
const char* const kKeys[] = {"1A", "1B", "2A", "2B", "3A", "3B", "4A",  "4B",  "5A",  "5B",  "6A",  "6B",
                             "7A", "7B", "8A", "8B", "9A", "9B", "10A", "10B", "11A", "11B", "12A", "12B"};

template <typename T, size_t N>
const T& pick(const T (&items)[N], std::mt19937& rng) {
    return items[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

std::string titleOf(std::mt19937& rng) {
    std::uniform_int_distribution<int> words(1, 4);
    const bool chinese = std::uniform_int_distribution<int>(0, 9)(rng) < 4;
    std::string title;
    for (int n = words(rng); n > 0; --n) {
        if (!title.empty() && !chinese) title += ' ';
        title += chinese ? pick(kChineseWords, rng) : pick(kLatinWords, rng);
    }
    return title + pick(kMixes, rng);
}

std::vector<TrackMeta> library(int count) {
    std::mt19937 rng(20270101u + static_cast<unsigned>(count));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<TrackMeta> tracks;
    tracks.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        TrackMeta t;
        t.title = titleOf(rng);
        t.artist = pick(kArtists, rng);
        t.fileName = std::to_string(1 + i % 24) + " " + t.artist + " - " + t.title + pick(kExtensions, rng);
        t.id = std::string("/home/dj/Music/") + pick(kFolders, rng) + t.fileName;
        t.measured = unit(rng) < 0.85;
        t.missing = unit(rng) < 0.02;
        t.bpm = t.measured ? 80.0 + unit(rng) * 90.0 : 0.0;
        t.camelot = t.measured ? pick(kKeys, rng) : "";
        t.energy = t.measured ? unit(rng) * 10.0 : -1.0;
        t.duration = 90.0 + unit(rng) * 420.0;
        tracks.push_back(std::move(t));
    }
    return tracks;
}

const std::vector<TrackMeta>& tracksOf(int count) {
    static const std::vector<TrackMeta> small = library(1000);
    static const std::vector<TrackMeta> large = library(10000);
    return count == 1000 ? small : large;
}

// Only `step` is timed: the state it starts from is set up around it, and
// pausing the benchmark's clock would cost more than many a keystroke.
template <typename Step>
void timed(benchmark::State& state, Step step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
}

// Typed a letter at a time: two words, the second begun.
const std::string kTyped = "love s";

LibrarySearch prepared(int count, LibrarySort sort) {
    LibrarySearch search;
    search.setTracks(tracksOf(count));
    search.setSort(sort);
    return search;
}

// The keystroke that makes the query `length` characters long, with the
// list sorted by title as a user would have it.
void keystroke(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const size_t length = static_cast<size_t>(state.range(1));
    LibrarySearch search = prepared(count, {LibraryColumn::title, true});
    const std::string before = kTyped.substr(0, length - 1), after = kTyped.substr(0, length);
    for (auto _ : state) {
        search.setQuery(before);
        timed(state, [&] { search.setQuery(after); });
    }
    state.counters["shown"] = static_cast<double>(search.rows().size());
}

// One letter erased: the query widens, so every track is searched again.
void eraseLetter(benchmark::State& state) {
    LibrarySearch search = prepared(static_cast<int>(state.range(0)), {LibraryColumn::title, true});
    const std::string erased = kTyped.substr(0, kTyped.size() - 1);
    for (auto _ : state) {
        search.setQuery(kTyped);
        timed(state, [&] { search.setQuery(erased); });
    }
}

void clearSearch(benchmark::State& state) {
    LibrarySearch search = prepared(static_cast<int>(state.range(0)), {LibraryColumn::title, true});
    for (auto _ : state) {
        search.setQuery(kTyped);
        timed(state, [&] { search.setQuery(""); });
    }
}

// A header clicked for the first time since the library changed: the
// library's order under that column is made then.
void firstSort(benchmark::State& state, LibraryColumn column) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        LibrarySearch search = prepared(count, {});
        timed(state, [&] { search.setSort({column, true}); });
    }
}

void prepare(benchmark::State& state) {
    const std::vector<TrackMeta>& tracks = tracksOf(static_cast<int>(state.range(0)));
    LibrarySearch search;
    search.setSort({LibraryColumn::title, true});
    search.setQuery("love");
    for (auto _ : state) timed(state, [&] { search.setTracks(tracks); });
}

void measured(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

void sizes(benchmark::internal::Benchmark* b) { b->ArgName("tracks")->Arg(1000)->Arg(10000); }

void keystrokes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"tracks", "chars"});
    for (const int count : {1000, 10000})
        for (int length = 1; length <= static_cast<int>(kTyped.size()); ++length) b->Args({count, length});
}

// One benchmark per column, named after it.
const bool sortsRegistered = [] {
    const std::pair<const char*, LibraryColumn> named[] = {
        {"title", LibraryColumn::title},      {"artist", LibraryColumn::artist}, {"bpm", LibraryColumn::bpm},
        {"key", LibraryColumn::key},          {"energy", LibraryColumn::energy}, {"length", LibraryColumn::length},
        {"analysed", LibraryColumn::analysed}};
    for (const auto& [name, column] : named)
        benchmark::RegisterBenchmark((std::string("firstSort/") + name).c_str(), firstSort, column)
            ->Apply(sizes)
            ->Apply(measured)
            ->Iterations(20);
    return true;
}();

}  // namespace

// Fixed counts: each step's setting up costs as much as the step.
BENCHMARK(keystroke)->Apply(keystrokes)->Apply(measured)->Iterations(200);
BENCHMARK(eraseLetter)->Apply(sizes)->Apply(measured)->Iterations(200);
BENCHMARK(clearSearch)->Apply(sizes)->Apply(measured)->Iterations(200);
BENCHMARK(prepare)->Apply(sizes)->Apply(measured)->Iterations(20);

BENCHMARK_MAIN();
