// A small host for the crash tests, run as a child process in a scratch
// home: it plays the test effect behind a Debian compressor until the
// effect crashes it, or scans a folder (which the effect can crash too).
//   plugin_crash_host play-until-crash <test gain .vst3> <ZamCompX2 .vst3>
//   plugin_crash_host scan <folder>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <iostream>

#include "plugins/PluginHost.h"
#include "shell/SettingsFile.h"

namespace {

bool mount(quorvel::PluginHost& host, const juce::String& path) {
    juce::String error;
    juce::PluginDescription desc;
    if (host.scanFile(juce::File(path), error) && host.findKnown(path, desc) && host.addToChain(desc, error))
        return true;
    std::cerr << "cannot mount " << path << ": " << error << std::endl;
    return false;
}

bool setParameter(juce::AudioProcessor* plugin, const juce::String& name, float value) {
    for (auto* parameter : plugin->getParameters()) {
        if (parameter->getName(64) == name) {
            parameter->setValueNotifyingHost(value);
            return true;
        }
    }
    return false;
}

int playUntilCrash(quorvel::PluginHost& host, const juce::String& gainPath, const juce::String& compPath) {
    if (!mount(host, compPath) || !mount(host, gainPath)) return 2;
    // The compressor's make-up gain shows after the restart that the rest of
    // the chain still runs with its settings.
    if (!setParameter(host.getSlotProcessor(0), "Makeup", 0.2f)) return 2;
    host.prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> block(2, 512);
    const auto play = [&host, &block](int blocks) {
        for (int i = 0; i < blocks; ++i) {
            block.clear();
            host.processBlock(block);
        }
    };
    // A hosted plugin takes a parameter change with its next block; only
    // then does its saved state hold it.
    play(4);
    host.saveToProps();
    if (!setParameter(host.getSlotProcessor(1), "Crash", 1.0f)) return 2;
    play(100);
    std::cerr << "the test effect did not crash" << std::endl;
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    juce::ScopedJuceInitialiser_GUI juce;
    juce::ApplicationProperties properties;
    properties.setStorageParameters(quorvel::settingsFileOptions());
    quorvel::PluginHost host(properties.getUserSettings());
    host.checkCrashMarkers();
    host.loadFromProps();

    const juce::String command = argc > 1 ? argv[1] : "";
    if (command == "play-until-crash" && argc == 4) return playUntilCrash(host, argv[2], argv[3]);
    if (command == "scan" && argc == 3) {
        juce::String error;
        host.scanDirectory(juce::File(argv[2]), error);
        host.saveToProps();
        host.clearCrashMarkers();
        return 0;
    }
    std::cerr << "usage: plugin_crash_host play-until-crash GAIN COMP | scan FOLDER" << std::endl;
    return 64;
}
