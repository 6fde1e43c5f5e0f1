#pragma once

#include <string>

namespace quorvel {

// The user's beat grid for a track, as the sync service keeps it. The
// defaults are an untouched grid.
struct CloudCalibration {
    bool manual = false;
    double firstBeatOffsetSec = 0.0;
    double bpmScale = 1.0;
    double nudgeMs = 0.0;
    int downbeatBeat = 0;
};

// One track of the synced library: what the sync service keeps of it, known
// by its bare file name (a local path never leaves the machine). Text is
// UTF-8. A plain value; the catalogue's side maps its tracks to and from it.
struct CloudTrack {
    std::string fileName;
    std::string title;
    std::string artist;
    double duration = 0.0;  // seconds
    // An unmeasured track goes up with no tempo; a fetched one counts as
    // measured when it has a positive tempo.
    bool measured = false;
    double bpm = 0.0;
    double firstBeat = 0.0;  // seconds
    std::string camelot;
    double loudDb = -99.0;
    int mixIn = 0;  // beats
    int mixOut = 0;
    CloudCalibration calibration;
};

}  // namespace quorvel
