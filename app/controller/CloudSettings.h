#pragma once

#include <juce_core/juce_core.h>

#include "settings/MixSettings.h"

namespace quorvel {

// The mix settings as the sync service keeps them: "transitionType",
// "autoDJ", "pitchLock", "preBeats", "postBeats", "loudnessTarget" (whole
// LUFS).
juce::String mixSettingsToCloudJson(const MixSettings& settings);

// What a fetched settings object gives this machine: `current` with every
// member it can take. A member that is there but cannot be taken (a double
// where an integer belongs, a beat count the engine refuses, a transition
// this version does not know) keeps the current value and is counted as
// refused: the record holds a choice made elsewhere that this machine must
// not overwrite with its own. A missing member is no refusal.
struct CloudSettingsRead {
    MixSettings settings;
    bool refusedSome = false;
};
CloudSettingsRead readCloudSettings(MixSettings current, const juce::var& cloud);

}  // namespace quorvel
