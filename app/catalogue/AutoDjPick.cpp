/*
 * Picks the next Auto-DJ track by scoring every other playable row against a reference row. Key,
 * tempo and energy add points, a repeated artist costs 10, and the highest sum wins. The
 * catalogue's method runs this over its own rows under the lock.
 */
#include "catalogue/AutoDjPick.h"

#include <algorithm>
#include <cmath>

#include "catalogue/Catalogue.h"
#include "kelvo/camelot.h"

namespace quorvel {

namespace {

// From 120 to 63 BPM the ratio is 0.525, doubled to 1.05; that is half of the 10% tolerance, so 15
// of the 30 points remain.
double tempoTerm(double referenceBpm, double candidateBpm) {
    if (!(referenceBpm > 0.0) || !(candidateBpm > 0.0)) return 0.0;
    double ratio = candidateBpm / referenceBpm;
    // Halving infinity leaves infinity, so the loop below would never end.
    if (!std::isfinite(ratio)) return 0.0;
    while (ratio < 0.66) ratio *= 2.0;
    while (ratio > 1.5) ratio *= 0.5;
    const double deviation = std::fabs(ratio - 1.0) / 0.1;
    return (1.0 - std::min(deviation, 1.0)) * 30.0;
}

}  // namespace

int pickAutoDjNext(const std::vector<TrackMeta>& tracks, const std::string& afterId) {
    if (tracks.empty()) return -1;
    const auto found = std::find_if(tracks.begin(), tracks.end(),
                                    [&](const TrackMeta& t) { return !afterId.empty() && t.id == afterId; });
    const size_t reference = found == tracks.end() ? 0 : static_cast<size_t>(found - tracks.begin());
    const TrackMeta& ref = tracks[reference];

    int best = -1;
    double bestScore = -1e9;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const TrackMeta& c = tracks[i];
        if (i == reference || c.missing || c.id.empty()) continue;
        double score = kelvo::harmony_score(ref.camelot, c.camelot);
        score += tempoTerm(ref.bpm, c.bpm);
        score += (1.0 - std::fabs(c.energy - ref.energy) / 10.0) * 20.0;
        if (c.artist == ref.artist) score -= 10.0;
        if (score > bestScore) {
            bestScore = score;
            best = static_cast<int>(i);
        }
    }
    return best;
}

std::string Catalogue::autoDjPickAfter(const std::string& afterId) const {
    const auto held = lock();
    const int pick = pickAutoDjNext(rows, afterId);
    // The id is copied out while the lock is held, as the row number means nothing once the rows
    // change.
    return pick >= 0 ? rows[static_cast<size_t>(pick)].id : std::string();
}

}  // namespace quorvel
