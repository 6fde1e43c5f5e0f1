#pragma once

#include <string>
#include <vector>

#include "kelvo/track_features.h"

namespace quorvel {

// One track of the catalogue: display fields (copies of the analysis for the
// views and for sync) and the full analysis record. Its audio is decoded only
// while the mix needs it (the playback's AudioKeeper holds it then).
struct TrackMeta {
    std::string id;        // full path; empty for a placeholder from the cloud
    std::string fileName;  // key for re-import, the seed and sync
    std::string title;
    std::string artist;
    double duration = 0.0;   // seconds of decoded audio at the engine's rate
    double bpm = 0.0;        // uncalibrated
    double firstBeat = 0.0;  // uncalibrated
    std::string camelot;
    double energy = 0.0;
    double loudDb = -99.0;
    int mixIn = 0;
    int mixOut = 0;
    bool measured = false;
    bool missing = false;  // absent, or failed to decode
    kelvo::TrackFeatures features;

    // Which track this is, whatever row it stands in: its path, or for a
    // placeholder its file name (a plain name, never a path).
    const std::string& identity() const { return id.empty() ? fileName : id; }

    // Copies the display fields from `features` (duration excepted).
    void takeSummaryFromFeatures();
};

}  // namespace quorvel
