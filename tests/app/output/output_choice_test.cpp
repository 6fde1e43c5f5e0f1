// The output choice in the settings file: names under "audio/", written at
// once and read back from the file by a later start; a hand-edited or half
// written entry reads as something that opens (the default, or the device's
// own format), never as a value JUCE would be handed unchecked.
#include <gtest/gtest.h>

#include "app/support/audio_fixtures.h"
#include "output/OutputChoice.h"

namespace {

using quorvel::OutputChoice;

juce::PropertiesFile::Options savedOnlyWhenAsked() {
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = 60000;  // only an explicit save reaches the disk in time
    return options;
}

TEST(OutputChoiceStore, AChoiceIsWrittenAtOnceAndReadBackFromTheFile) {
    quorvel::test::ScratchFolder scratch;
    const juce::File path = scratch.file("Quorvel.settings");
    const OutputChoice cases[] = {
        {},
        {"JACK", "system", 0.0, 0},
        // An ALSA description as JUCE lists it, with its separators.
        {"ALSA", "USB Audio CODEC; Direct hardware device without any conversions", 48000.0, 256},
        {},  // back to the default: nothing of the last choice is left
    };
    for (const OutputChoice& written : cases) {
        SCOPED_TRACE(quorvel::describeChoice(written).toStdString());
        juce::PropertiesFile file(path, savedOnlyWhenAsked());
        quorvel::writeOutputChoice(file, written);
        // Read while the writer is still open: on disk already.
        juce::PropertiesFile later(path, savedOnlyWhenAsked());
        EXPECT_EQ(quorvel::readOutputChoice(later), written);
        EXPECT_EQ(later.getValue("audio/type"), written.type);
        EXPECT_EQ(later.getValue("audio/device"), written.device) << "the name itself, not a place in a list";
    }
}

TEST(OutputChoiceStore, AnEntryThatCannotBeOpenedAsWrittenReadsAsWhatCan) {
    struct Case {
        const char* what;
        const char* type;
        const char* device;
        const char* rate;
        const char* buffer;
        OutputChoice read;
    };
    const Case cases[] = {
        {"nothing stored", nullptr, nullptr, nullptr, nullptr, {}},
        {"a type without a device", "ALSA", "", "48000", "256", {}},
        {"a device without a type", "", "system", "", "", {}},
        {"a rate that is no number", "JACK", "system", "fast", "512", {"JACK", "system", 0.0, 512}},
        {"a negative buffer", "JACK", "system", "48000", "-64", {"JACK", "system", 48000.0, 0}},
        {"a rate that is not finite", "JACK", "system", "inf", "", {"JACK", "system", 0.0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        juce::PropertySet settings;
        if (c.type != nullptr) settings.setValue("audio/type", c.type);
        if (c.device != nullptr) settings.setValue("audio/device", c.device);
        if (c.rate != nullptr) settings.setValue("audio/sampleRate", c.rate);
        if (c.buffer != nullptr) settings.setValue("audio/bufferSize", c.buffer);
        EXPECT_EQ(quorvel::readOutputChoice(settings), c.read)
            << quorvel::describeChoice(quorvel::readOutputChoice(settings));
    }
}

}  // namespace
