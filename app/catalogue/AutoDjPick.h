#pragma once

#include <string>
#include <vector>

#include "catalogue/TrackMeta.h"

namespace quorvel {

// Auto-DJ's choice of the track to follow `afterId` (the first track when no
// track has that id): the best of the others by key (the engine's harmony
// score), tempo (octaves folded), energy and a change of artist, ties to the
// earlier row. Only tracks with a file that is not missing are chosen; none
// needs its audio for it. The row, or -1 when there is no other candidate.
int pickAutoDjNext(const std::vector<TrackMeta>& tracks, const std::string& afterId);

}  // namespace quorvel
