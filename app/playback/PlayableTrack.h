#pragma once

#include <string>

namespace quorvel {

// One track as the mix plays it: what the player needs to plan and render it,
// with no audio (that is decoded when the mix needs it) and nothing of the
// catalogue it came from.
struct PlayableTrack {
    std::string id;          // the file's full path: the player, the read-ahead and the decoder know it by this
    std::string title;       // what the views show for it
    int frames = 0;          // its decoded length at the engine's rate
    std::string recordJson;  // its analysis record, as the engine reads it
    double bpm = 0.0;        // the grid the mix beat-matches (calibration applied)
    double firstBeatSec = 0.0;
    int startBeat = 0;  // the beat the mix enters it at
};

}  // namespace quorvel
