#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "settings/MixSettings.h"

namespace quorvel {

// The mix settings in the settings file, under "mix/". Switches are stored
// as "1" or "0", beat counts and the loudness target (LUFS) as decimal text;
// an absent key reads as the record's default.
MixSettings readMixSettings(const juce::PropertiesFile& file);
// Writes every key and saves the file at once.
void writeMixSettings(juce::PropertiesFile& file, const MixSettings& settings);

}  // namespace quorvel
