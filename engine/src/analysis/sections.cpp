#include "analysis/sections.h"

#include <algorithm>
#include <cmath>

namespace kelvo {

namespace {

// A change in energy (0..10) or in bass level (0..1, weighted) this large
// between the phrases around a boundary starts a new section.
constexpr double kBoundaryChange = 1.0;
constexpr double kBassWeight = 4.0;
// Phrases compared on each side of a boundary.
constexpr int kContextPhrases = 2;
// Sections inside the track last at least this many phrases.
constexpr int kMinInnerPhrases = 2;
// A section this close to the loudest counts as a chorus; this far below it,
// as an interlude.
constexpr double kChorusMargin = 0.75;
constexpr double kInterludeDrop = 2.5;

struct Phrase {
    double energy = 0.0;
    double bass = 0.0;
};

double beat_time(const BeatGridView& grid, int beat) { return grid.first_beat_s + beat * 60.0 / grid.bpm; }

double segment_energy(const BeatGridView& grid, const LoudnessCurve& loudness, int start, int end) {
    return energy_from_lufs(loudness.lufs_between(beat_time(grid, start), beat_time(grid, end)));
}

std::vector<Phrase> phrases(const BeatGridView& grid, const LoudnessCurve& loudness,
                            const std::vector<double>& low_level) {
    std::vector<Phrase> out;
    for (int start = 0; start < grid.beats; start += kPhraseBeats) {
        const int end = std::min(grid.beats, start + kPhraseBeats);
        Phrase p;
        p.energy = segment_energy(grid, loudness, start, end);
        for (int b = start; b < end; ++b) p.bass += low_level[static_cast<size_t>(b)] / (end - start);
        out.push_back(p);
    }
    return out;
}

double mean_of(const std::vector<Phrase>& p, int from, int to, double Phrase::*field) {
    from = std::max(from, 0);
    to = std::min(to, static_cast<int>(p.size()));
    double sum = 0.0;
    for (int i = from; i < to; ++i) sum += p[static_cast<size_t>(i)].*field;
    return to > from ? sum / (to - from) : 0.0;
}

// How much the music changes at the start of phrase i.
double change_at(const std::vector<Phrase>& p, int i) {
    const double energy =
        mean_of(p, i, i + kContextPhrases, &Phrase::energy) - mean_of(p, i - kContextPhrases, i, &Phrase::energy);
    const double bass =
        mean_of(p, i, i + kContextPhrases, &Phrase::bass) - mean_of(p, i - kContextPhrases, i, &Phrase::bass);
    return std::fabs(energy) + kBassWeight * std::fabs(bass);
}

// Phrase numbers where sections begin, the first always 0.
std::vector<int> boundaries(const std::vector<Phrase>& p) {
    const int n = static_cast<int>(p.size());
    std::vector<double> change(static_cast<size_t>(n), 0.0);
    for (int i = 1; i < n; ++i) change[static_cast<size_t>(i)] = change_at(p, i);
    std::vector<int> starts{0};
    for (int i = 1; i < n; ++i) {
        const double c = change[static_cast<size_t>(i)];
        const bool peak = (i == 1 || c >= change[static_cast<size_t>(i - 1)]) &&
                          (i == n - 1 || c > change[static_cast<size_t>(i + 1)]);
        if (c >= kBoundaryChange && peak) starts.push_back(i);
    }
    // Short sections inside the track are merged into the neighbour nearer
    // in energy; the first and the last may be one phrase long.
    bool merged = true;
    while (merged && starts.size() > 2) {
        merged = false;
        for (size_t s = 1; s + 1 < starts.size(); ++s) {
            const int end = starts[s + 1];
            if (end - starts[s] >= kMinInnerPhrases) continue;
            const double here = mean_of(p, starts[s], end, &Phrase::energy);
            const double before = mean_of(p, starts[s - 1], starts[s], &Phrase::energy);
            const double after = mean_of(p, end, s + 2 < starts.size() ? starts[s + 2] : n, &Phrase::energy);
            starts.erase(starts.begin() +
                         static_cast<long>(std::fabs(here - before) <= std::fabs(here - after) ? s : s + 1));
            merged = true;
            break;
        }
    }
    return starts;
}

}  // namespace

std::vector<Segment> find_sections(const BeatGridView& grid, const LoudnessCurve& loudness,
                                   const std::vector<double>& low_level) {
    std::vector<Segment> segments;
    if (grid.beats <= 0 || grid.bpm <= 0.0 || static_cast<int>(low_level.size()) != grid.beats) return segments;
    const std::vector<Phrase> p = phrases(grid, loudness, low_level);
    const std::vector<int> starts = boundaries(p);
    for (size_t s = 0; s < starts.size(); ++s) {
        Segment seg;
        seg.start_beat = starts[s] * kPhraseBeats;
        seg.end_beat = s + 1 < starts.size() ? starts[s + 1] * kPhraseBeats : grid.beats;
        seg.energy = segment_energy(grid, loudness, seg.start_beat, seg.end_beat);
        segments.push_back(seg);
    }

    double loudest = 0.0;
    for (const Segment& s : segments) loudest = std::max(loudest, s.energy);
    for (size_t s = 0; s < segments.size(); ++s) {
        Segment& seg = segments[s];
        const bool first = s == 0, last = s + 1 == segments.size();
        if (first && !last && seg.energy < segments[s + 1].energy)
            seg.kind = "intro";
        else if (last && !first && seg.energy < segments[s - 1].energy)
            seg.kind = "outro";
        else if (seg.energy >= loudest - kChorusMargin)
            seg.kind = "chorus";
        else if (seg.energy <= loudest - kInterludeDrop)
            seg.kind = "interlude";
        else
            seg.kind = "verse";
    }
    return segments;
}

}  // namespace kelvo
