/*
 * Turns the catalogue's tracks into the entries the playback takes, leaving out missing ones and
 * those without an id.
 */
#include "controller/PlayableTracks.h"

#include <juce_core/juce_core.h>

#include "kelvo/engine_rate.h"

namespace quorvel {

std::vector<PlayableTrack> playableTracks(const std::vector<TrackMeta>& tracks) {
    std::vector<PlayableTrack> playable;
    for (const TrackMeta& t : tracks) {
        if (t.missing || t.id.empty()) continue;
        const kelvo::BeatGrid grid = t.features.grid();
        PlayableTrack p;
        p.id = t.id;
        p.title = t.title;
        // Limited before the cast, which is undefined outside int's range: a duration of 0 gives 1
        // frame, and larger products stop at 2147483647.
        p.frames = static_cast<int>(juce::jlimit<double>(1.0, 2147483647.0, t.duration * kelvo::kEngineRate));
        p.recordJson = t.features.to_json().dump(-1);
        p.bpm = grid.bpm;
        p.firstBeatSec = grid.first_beat_s;
        p.startBeat = t.mixIn;
        playable.push_back(std::move(p));
    }
    return playable;
}

}  // namespace quorvel
