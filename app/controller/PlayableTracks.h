#pragma once

#include <vector>

#include "catalogue/TrackMeta.h"
#include "playback/PlayableTrack.h"

namespace quorvel {

// The catalogue's tracks the mix can play (a file, not missing), in order,
// as the playback takes them: the record, the calibrated grid and the beat
// the mix enters at.
std::vector<PlayableTrack> playableTracks(const std::vector<TrackMeta>& tracks);

}  // namespace quorvel
