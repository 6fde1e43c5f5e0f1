// The mix settings survive a restart: written at once, read back from a
// fresh view of the same file, absent keys falling back to the defaults.
#include <gtest/gtest.h>

#include "app/support/audio_fixtures.h"
#include "settings/MixSettingsStore.h"
#include "shell/SettingsFile.h"

namespace {

juce::PropertiesFile::Options storeOptions() {
    juce::PropertiesFile::Options options = quorvel::settingsFileOptions();
    options.millisecondsBeforeSaving = 60000;  // nothing but an explicit save reaches the disk in time
    return options;
}

TEST(MixSettingsStore, WrittenSettingsReadBackFromTheFileOnDisk) {
    quorvel::test::ScratchFolder scratch;
    const juce::File path = scratch.file("Quorvel.settings");

    quorvel::MixSettings written;
    written.transitionType = "lowend";
    written.autoDJ = true;
    written.energyDirection = "wind_down";
    written.pitchLock = false;
    written.preBeats = 16;
    written.postBeats = 2;
    written.matchLoudness = false;
    written.loudnessTarget = -20;
    written.tempoFollows = false;
    juce::PropertiesFile file(path, storeOptions());
    quorvel::writeMixSettings(file, written);
    EXPECT_EQ(file.getValue("mix/autoDJ"), "1");
    EXPECT_EQ(file.getValue("mix/energyDirection"), "wind_down");
    EXPECT_EQ(file.getValue("mix/matchLoudness"), "0");
    EXPECT_EQ(file.getValue("mix/pitchLock"), "0");
    EXPECT_EQ(file.getValue("mix/loudnessTarget"), "-20");
    EXPECT_EQ(file.getValue("mix/tempoFollows"), "0");

    // Read while the writer is still open: the values are on disk already.
    const juce::PropertiesFile reopened(path, storeOptions());
    EXPECT_TRUE(quorvel::readMixSettings(reopened) == written);
}

TEST(MixSettingsStore, AbsentKeysReadAsTheDefaults) {
    quorvel::test::ScratchFolder scratch;
    const juce::File path = scratch.file("Quorvel.settings");
    juce::PropertiesFile file(path, storeOptions());
    file.setValue("mix/preBeats", "12");

    quorvel::MixSettings expected;
    expected.preBeats = 12;
    EXPECT_TRUE(quorvel::readMixSettings(file) == expected);
    EXPECT_EQ(quorvel::readMixSettings(file).loudnessTarget, -14);
    EXPECT_TRUE(quorvel::readMixSettings(file).tempoFollows) << "the tempo follows each track unless switched off";
    EXPECT_EQ(quorvel::readMixSettings(file).energyDirection, "keep");
}

// A direction the engine does not know (a hand-edited file) is not passed on.
TEST(MixSettingsStore, AnUnknownEnergyDirectionReadsAsKeep) {
    quorvel::test::ScratchFolder scratch;
    juce::PropertiesFile file(scratch.file("Quorvel.settings"), storeOptions());
    for (const char* written : {"Build", "up", "", "wind down"}) {
        file.setValue("mix/energyDirection", written);
        EXPECT_EQ(quorvel::readMixSettings(file).energyDirection, "keep") << written;
    }
    file.setValue("mix/energyDirection", "build");
    EXPECT_EQ(quorvel::readMixSettings(file).energyDirection, "build");
}

}  // namespace
