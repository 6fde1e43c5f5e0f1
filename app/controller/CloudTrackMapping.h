#pragma once

#include <vector>

#include "catalogue/TrackMeta.h"
#include "sync/CloudTrack.h"

namespace quorvel {

// The catalogue's tracks as the sync service keeps them: known by their
// bare file name; the local path and what the cloud format does not carry
// stay here.
CloudTrack toCloudTrack(const TrackMeta& track);
std::vector<CloudTrack> toCloudTracks(const std::vector<TrackMeta>& tracks);

// A fetched track as the catalogue holds one it has no file for: a
// placeholder (no id, missing) carrying the cloud's fields in its display
// fields and its analysis record alike. Its name is not checked here; the
// merge refuses names that are not plain file names.
TrackMeta trackFromCloud(const CloudTrack& cloud);
std::vector<TrackMeta> tracksFromCloud(const std::vector<CloudTrack>& cloud);

}  // namespace quorvel
