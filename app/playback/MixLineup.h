#pragma once

#include <string>
#include <vector>

#include "playback/PlayableTrack.h"

namespace quorvel {

// What a new player is built with: every track auto-DJ may choose from (the
// whole library), and the queue to play, by track id, in order. A queued id
// that is not among the tracks is left out.
struct MixLineup {
    std::vector<PlayableTrack> tracks;
    std::vector<std::string> queue;
};

}  // namespace quorvel
