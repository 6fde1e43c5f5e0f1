#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace quorvel {

// The one settings file: "Quorvel.settings" in the folder "Quorvel" of the
// user's application-data folder ("Application Support" on macOS). Every
// settings key of the application lives in it, grouped by prefix.
juce::PropertiesFile::Options settingsFileOptions();

}  // namespace quorvel
