#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

#include "catalogue/TrackMeta.h"

namespace quorvel {

// The catalogue's metadata as the sync service keeps it: {"tracks":[...],
// "playlists":[]}. A track is known by its bare file name; no local path
// is ever sent.
juce::String libraryToCloudJson(const std::vector<TrackMeta>& tracks);

// The tracks of a fetched library, each a placeholder (no id, missing)
// carrying the cloud's fields; `updatedAt` is the service's time stamp, 0
// when the text is not an object.
std::vector<TrackMeta> parseCloudLibrary(const juce::String& text, juce::int64& updatedAt);

// Whether a name from the cloud may be compared with the names of the
// user's files: a bare file name, not a path, no control characters, not
// "." or "..", at most 255 bytes. Anything else never reaches the catalogue.
bool isPlainFileName(const std::string& name);

}  // namespace quorvel
