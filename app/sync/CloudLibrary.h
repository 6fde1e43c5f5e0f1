#pragma once

#include <juce_core/juce_core.h>

#include <vector>

#include "sync/CloudTrack.h"

namespace quorvel {

// The library as the sync service keeps it: {"tracks":[...],"playlists":[]}.
juce::String libraryToCloudJson(const std::vector<CloudTrack>& tracks);

// The tracks of a fetched library, each with the cloud's fields (a missing
// or mistyped field keeps CloudTrack's default); `updatedAt` is the
// service's time stamp, 0 when the text is not an object. File names are
// returned as sent: whoever compares them with local files checks them.
std::vector<CloudTrack> parseCloudLibrary(const juce::String& text, juce::int64& updatedAt);

}  // namespace quorvel
