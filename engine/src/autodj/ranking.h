// Orders candidate tracks by how well they would follow the current one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kelvo/track_features.h"

namespace kelvo {

struct ScoredCandidate {
    const TrackFeatures* candidate = nullptr;  // the caller's record
    double score = 0.0;                        // tempo + harmony + energy + artist_penalty
    double harmony = 0.0;                      // 0, 20, 30 or 40
    double tempo = 0.0;                        // 0..30
    double energy = 0.0;                       // 0..20; 0..40 aimed
    double artist_penalty = 0.0;               // 0 or -10
};

// Best first; equal scores by path, byte-wise. Null entries and the current
// track's own path are left out. The energy term favours a candidate close
// to the current track's energy, or given `energy_aim`, one close to that.
std::vector<ScoredCandidate> rank_next(const TrackFeatures& current,
                                       const std::vector<const TrackFeatures*>& candidates,
                                       const std::vector<std::string>& recent_artists, double max_gap,
                                       std::optional<double> energy_aim = std::nullopt);

}  // namespace kelvo
