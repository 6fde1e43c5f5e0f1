#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace quorvel {

// Which plugin a crash happened in. Every live plugin has a crash marker, so
// markers alone blame all of them when one takes the process down. A thread
// that calls into a plugin names it here; a fatal signal on that thread
// writes the name to a record file before the process dies, and the next
// start blacklists that plugin alone.
namespace crash_culprit {

// Installs the fatal-signal handlers once per process and points the record
// at `record` (the latest call wins).
void install(const juce::File& record);

// The plugin the calling thread is inside from now on; null for none. The
// text must stay alive until it is replaced.
void enter(const char* uid);

}  // namespace crash_culprit

// Names a plugin for the duration of one call into it on the message thread
// (loading, scanning).
class PluginCallGuard {
public:
    explicit PluginCallGuard(const juce::String& uid) : text(uid.toStdString()) { crash_culprit::enter(text.c_str()); }
    ~PluginCallGuard() { crash_culprit::enter(nullptr); }

private:
    std::string text;
};

// A pass-through node placed before each plugin in the graph: the graph runs
// the chain in order, so the audio thread is inside the plugin the last
// probe named until the next probe runs.
class CulpritProbe : public juce::AudioProcessor {
public:
    explicit CulpritProbe(const juce::String& uid);

    const juce::String getName() const override { return "culprit probe"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

private:
    std::string uid;
};

}  // namespace quorvel
