#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <mutex>
#include <set>

namespace quorvel::test {

// The sound cards of a machine the test makes up: output devices of the
// type "Fake", each paced by a thread of its own as a card is. The test
// plugs and unplugs them (the list a scan finds), makes one refuse to open,
// or kills one without a word: its thread stops and nothing is told, as
// JUCE's ALSA device does when its card is pulled out.
struct FakeMachine {
    static constexpr int outputLatency = 100;  // frames, on top of the buffer

    void plug(const juce::String& name);
    void unplug(const juce::String& name);
    juce::StringArray plugged() const;
    void refuse(const juce::String& name, bool refusing);
    bool refuses(const juce::String& name) const;
    void killSilently(const juce::String& name);
    bool killed(const juce::String& name) const;

private:
    mutable std::mutex lock;
    juce::StringArray cards;
    std::set<juce::String> refusing, dead;
};

// The type the device manager is given in place of ALSA and JACK.
std::unique_ptr<juce::AudioIODeviceType> fakeOutputType(std::shared_ptr<FakeMachine> machine);

}  // namespace quorvel::test
