#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/support/audio_fixtures.h"
#include "catalogue/Seed.h"
#include "shell/SettingsFile.h"

namespace quorvel::test {

// A controller's home folder of its own, with its own settings file, music
// folder and library file.
class ControllerHome : public ::testing::Test {
protected:
    ControllerHome() {
        setenv("HOME", scratch.file("home").getFullPathName().toRawUTF8(), 1);
        scratch.file("home").createDirectory();
        properties.setStorageParameters(settingsFileOptions());
    }

    // The seed's files in the music folder, each its own tone.
    void placeSeedFilesInMusicFolder(double seconds = 2.0) {
        const juce::var seed = juce::JSON::parse(seedJson());
        const juce::File music = juce::File::getSpecialLocation(juce::File::userMusicDirectory);
        music.createDirectory();
        for (int i = 0; i < seed.size(); ++i)
            ASSERT_TRUE(writeWav(music.getChildFile(seed[i]["path"].toString()),
                                 sine(110.0 * (i + 1), 44100.0, static_cast<int>(44100.0 * seconds), 2), 44100.0));
    }

    ScratchFolder scratch;
    juce::ApplicationProperties properties;
};

}  // namespace quorvel::test
