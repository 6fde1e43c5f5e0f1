/*
 * Fixes where JUCE looks for the settings file; after changing a name here, previously saved
 * preferences are not found.
 */
#include "shell/SettingsFile.h"

namespace quorvel {

juce::PropertiesFile::Options settingsFileOptions() {
    juce::PropertiesFile::Options options;
    options.applicationName = "Quorvel";
    options.filenameSuffix = "settings";
    options.folderName = "Quorvel";
    options.osxLibrarySubFolder = "Application Support";
    return options;
}

}  // namespace quorvel
