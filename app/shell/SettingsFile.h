#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace quorvel {

// The one settings file: "Quorvel.settings" in the folder "Quorvel", which
// JUCE puts in "~/Library/Application Support" on macOS and directly in the
// home folder on Linux (~/Quorvel, not beside the library file in
// ~/.config/Quorvel). Every settings key of the application lives in it,
// grouped by prefix.
juce::PropertiesFile::Options settingsFileOptions();

}  // namespace quorvel
