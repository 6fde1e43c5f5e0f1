#include "autodj/ranking.h"

#include <algorithm>
#include <cmath>

#include "mix/planner.h"

namespace kelvo {

namespace {

// A gap of 2 with `max_gap` 8 gives (1 - 0.25) * 30 = 22.5. The negated comparisons also turn away
// a NaN tempo.
double tempo_term(const TrackFeatures& current, const TrackFeatures& candidate, double max_gap) {
    if (!current.has_bpm || !candidate.has_bpm || !(current.bpm > 0.0) || !(candidate.bpm > 0.0)) return 0.0;
    const double g = tempo_gap(current.bpm, candidate.bpm);
    return g < max_gap ? (1.0 - g / max_gap) * 30.0 : 0.0;
}

// Near the current track's energy, the term only tells near followers from
// far ones across the whole scale, so key and tempo lead. Aimed, it must
// outweigh a key or a tempo a little worse, or the mix would wander wherever
// the keys lead instead of where it is taken: the term is gone three steps
// from its aim, and weighs as much as a key.
double energy_term(const TrackFeatures& current, const TrackFeatures& candidate, std::optional<double> aim) {
    if (!aim) return std::max(0.0, 1.0 - std::fabs(candidate.energy - current.energy) / 10.0) * 20.0;
    return std::max(0.0, 1.0 - std::fabs(candidate.energy - *aim) / 3.0) * 40.0;
}

// An empty artist name matches nobody, so untagged tracks take no penalty.
bool recently_heard(const std::string& artist, const std::vector<std::string>& recent_artists) {
    return !artist.empty() && std::find(recent_artists.begin(), recent_artists.end(), artist) != recent_artists.end();
}

}  // namespace

std::vector<ScoredCandidate> rank_next(const TrackFeatures& current,
                                       const std::vector<const TrackFeatures*>& candidates,
                                       const std::vector<std::string>& recent_artists, double max_gap,
                                       std::optional<double> energy_aim) {
    std::vector<ScoredCandidate> ranked;
    ranked.reserve(candidates.size());
    for (const TrackFeatures* c : candidates) {
        if (c == nullptr || c->path == current.path) continue;
        ScoredCandidate s;
        s.candidate = c;
        s.harmony = harmony_score(current.camelot, c->camelot);
        s.tempo = tempo_term(current, *c, max_gap);
        s.energy = energy_term(current, *c, energy_aim);
        s.artist_penalty = recently_heard(c->artist, recent_artists) ? -10.0 : 0.0;
        s.score = s.tempo + s.harmony + s.energy + s.artist_penalty;
        ranked.push_back(s);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const ScoredCandidate& a, const ScoredCandidate& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.candidate->path < b.candidate->path;
    });
    return ranked;
}

}  // namespace kelvo
