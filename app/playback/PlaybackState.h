#pragma once

#include <juce_core/juce_core.h>

namespace quorvel {

// The engine's state record as the views need it.
struct PlaybackState {
    juce::String current;  // titles of the track heard and the one after it
    juce::String next;
    int queuePos = -1;
    int queueLen = 0;
    double bufferedAheadSec = 0.0;
    int transitionsRendered = 0;
    juce::String lastTransition;
    int lastWindowBeats = 0;
    double maxPullMs = 0.0;
    bool finished = false;
    double masterBpm = 0.0;
    juce::int64 legStartFrame = 0;
    int legStartBeat = 0;
    // The track's beat heard and the frame it starts on; inside a
    // transition's window, the window's first beat, and the window's length
    // (0 outside one).
    int beat = 0;
    juce::int64 beatFrame = 0;
    juce::int64 windowFrames = 0;
    int missingAudio = 0;  // times a track began to play before its audio was there
    bool playerReady = false;
    // Not in the record: the playback's own additions.
    juce::String currentId;   // path of the track heard; titles need not be unique
    double heardFrame = 0.0;  // the player frame being heard
    // The ring's read total heardFrame was taken at: the two map a player
    // frame heard since the last jump to the ring frame that carried it.
    size_t heardAtRead = 0;

    // Reads the engine's state JSON into `out` (absent or mistyped keys keep
    // their defaults). False when the text is not a JSON object.
    static bool parse(const juce::String& json, PlaybackState& out);
};

}  // namespace quorvel
