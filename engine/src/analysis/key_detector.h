// The key of a track from its chroma (energy per pitch class, summed over
// the whole track) matched against major and minor key profiles.
#pragma once

#include <string>
#include <vector>

#include "analysis/analysis_input.h"

namespace kelvo {

struct KeyEstimate {
    std::string camelot;  // "1A".."12B"; empty when nothing tonal sounds
    double confidence = 0.0;
};

// Camelot code of a key: tonic pitch class 0..11 (C = 0), major or minor.
std::string camelot_code(int tonic, bool minor);

// The beat grid, when the track has one: the harmony at the start of each
// four-bar phrase is heard as home, which tells a minor key from its
// relative major with the same notes.
struct KeyGrid {
    bool known = false;
    double bpm = 0.0;
    double first_beat_s = 0.0;
};

// Returns false when cancelled.
bool estimate_key(const std::vector<float>& mono, const KeyGrid& grid, KeyEstimate& out, AnalysisProgress& progress);

}  // namespace kelvo
