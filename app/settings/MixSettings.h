#pragma once

#include <juce_core/juce_core.h>

namespace quorvel {

// The user's mix preferences. All but pitchLock change what playback does:
// the transition kind ("structure" leaves it to the engine) and the beats
// before and after the window from the next transition on, matchLoudness
// from the next player built.
struct MixSettings {
    juce::String transitionType = "structure";
    bool autoDJ = false;
    bool pitchLock = true;
    int preBeats = 6;
    int postBeats = 6;
    bool matchLoudness = true;  // every track brought to one level from its analysis

    bool operator==(const MixSettings& other) const {
        return transitionType == other.transitionType && autoDJ == other.autoDJ && pitchLock == other.pitchLock &&
               preBeats == other.preBeats && postBeats == other.postBeats && matchLoudness == other.matchLoudness;
    }
    bool operator!=(const MixSettings& other) const { return !(*this == other); }
};

}  // namespace quorvel
