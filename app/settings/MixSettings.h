#pragma once

#include <juce_core/juce_core.h>

namespace quorvel {

// The user's mix preferences. Only autoDJ changes what playback does; the
// engine plans every transition itself.
struct MixSettings {
    juce::String transitionType = "structure";
    bool autoDJ = false;
    bool pitchLock = true;
    int preBeats = 6;
    int postBeats = 6;

    bool operator==(const MixSettings& other) const {
        return transitionType == other.transitionType && autoDJ == other.autoDJ && pitchLock == other.pitchLock &&
               preBeats == other.preBeats && postBeats == other.postBeats;
    }
    bool operator!=(const MixSettings& other) const { return !(*this == other); }
};

}  // namespace quorvel
