#pragma once

#include "catalogue/Catalogue.h"
#include "playback/PlaybackState.h"
#include "queue/PlayQueue.h"

namespace quorvel {

// The two tracks the window and the desktop name: the one heard (before the
// start, the queue's next entry, the one a start plays) and the queue's
// entry after it. Either is null when there is none. Any thread that owns
// the library and the queue: the message thread here.
struct HeardTracks {
    const TrackMeta* now = nullptr;
    const TrackMeta* next = nullptr;
};

HeardTracks heardTracksOf(const Catalogue& catalogue, const PlayQueue& queue, const PlaybackState& state);

}  // namespace quorvel
