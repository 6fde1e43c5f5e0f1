#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/support/audio_fixtures.h"
#include "plugins/PluginHost.h"

namespace quorvel::test {

// The project's own test effect (known gain, crashes on demand) and LV2
// instrument, and Debian's zam-plugins.
juce::File testGainPlugin();
juce::File testToneBundle();
juce::File zamPlugin(const juce::String& name);

// A home folder of its own: its settings file and its crash markers.
class PluginHome : public ::testing::Test {
protected:
    PluginHome();
    juce::PropertiesFile* settings() { return properties.getUserSettings(); }
    // Scans the file and returns its first effect; fails the test when none.
    juce::PluginDescription scanned(PluginHost& host, const juce::File& file);

    ScratchFolder scratch;
    juce::ApplicationProperties properties;
};

// Two seconds of a stereo sine at 0.5.
juce::AudioBuffer<float> sineBlock(double frequency, int frames);
// Runs the chain over `input` in blocks of 512 and returns the output.
juce::AudioBuffer<float> processInBlocks(PluginHost& host, const juce::AudioBuffer<float>& input);
double rmsOf(const juce::AudioBuffer<float>& buffer, int channel, int from = 0);
double gainDb(const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int from = 4096);
// The largest jump between neighbouring samples of a channel.
float largestStep(const juce::AudioBuffer<float>& buffer, int channel);
// Sets a hosted plugin's parameter by name, normalised 0..1.
bool setParameter(juce::AudioProcessor& plugin, const juce::String& name, float normalised);

struct ChildRun {
    bool killedBySignal = false;
    int exitCode = -1;
};
// Runs a program with extra environment entries ("NAME=value").
ChildRun runChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv);

}  // namespace quorvel::test
