#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace quorvel {

// The audio output the user chose, by names: a device list that changed
// between two starts (a card unplugged, another added) never makes a stored
// index point at a different device.
struct OutputChoice {
    // JUCE's device type ("ALSA", "JACK"); empty: the default, the first
    // type with an output device and that type's default device.
    juce::String type;
    juce::String device;      // the output device's name, as the type lists it
    double sampleRate = 0.0;  // 0: the device's own
    int bufferSize = 0;       // frames; 0: the device's own

    bool isDefault() const { return type.isEmpty(); }
    bool operator==(const OutputChoice& o) const {
        return type == o.type && device == o.device && sampleRate == o.sampleRate && bufferSize == o.bufferSize;
    }
    bool operator!=(const OutputChoice& o) const { return !(*this == o); }
};

// The choice in the settings file, under "audio/": "audio/type",
// "audio/device", "audio/sampleRate" (Hz) and "audio/bufferSize" (frames),
// as text. Absent keys, or a type without a device, read as the default; a
// rate or size that is not a positive number reads as the device's own.
OutputChoice readOutputChoice(const juce::PropertySet& settings);
// Writes every key (the default as empty ones) and saves a properties file
// at once.
void writeOutputChoice(juce::PropertySet& settings, const OutputChoice& choice);

// "JACK: system, 48000 Hz, 4096" for notices and the log; the default as
// "default".
juce::String describeChoice(const OutputChoice& choice);

}  // namespace quorvel
