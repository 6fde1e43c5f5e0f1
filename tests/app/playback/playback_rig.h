#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "catalogue/Catalogue.h"
#include "controller/ActiveMixSettings.h"
#include "controller/LibraryPlayback.h"
#include "controller/PlayableTracks.h"
#include "media/DecodeFile.h"
#include "playback/MixOutputSource.h"
#include "playback/MixPlayback.h"
#include "queue/PlayQueue.h"

namespace quorvel::test {

// A library, its queue and the mix playing it, wired as the application
// wires them, with no window and no device: a test drains `output` itself or
// hands it to a device of its own. The queue has no file: an empty queue
// plays the library in its order. `formats` must outlive the rig.
struct PlaybackRig {
    explicit PlaybackRig(juce::AudioFormatManager& formats)
        : catalogue(formats), playback(decoderAtEngineRate(formats)) {}

    Catalogue catalogue;
    MixPlayback playback;
    MixOutputSource output{playback};
    ActiveMixSettings mix{playback};
    PlayQueue queue;
    LibraryPlayback library{catalogue, queue, playback};
};

// Every playable track of `tracks`, queued in their order.
inline MixLineup everyTrackQueued(const std::vector<TrackMeta>& tracks) {
    MixLineup lineup{playableTracks(tracks), {}};
    for (const PlayableTrack& t : lineup.tracks) lineup.queue.push_back(t.id);
    return lineup;
}

}  // namespace quorvel::test
