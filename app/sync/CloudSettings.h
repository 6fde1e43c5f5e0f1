#pragma once

#include <juce_core/juce_core.h>

#include "settings/MixSettings.h"

namespace quorvel {

// The mix settings as the sync service keeps them: "transitionType",
// "autoDJ", "pitchLock", "preBeats", "postBeats".
juce::String mixSettingsToCloudJson(const MixSettings& settings);

// `current` with the members of a fetched object that have the right type;
// anything else (a double where an integer belongs, a beat count outside
// 2..32, a missing member) keeps the current value.
MixSettings mixSettingsFromCloud(MixSettings current, const juce::var& cloud);

}  // namespace quorvel
