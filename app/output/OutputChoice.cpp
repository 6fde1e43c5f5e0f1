/*
 * Turns an output choice into text properties and back, and into one line of text for people.
 * Reading yields either a type and device together or the default, and writing leaves empty text
 * for an unset rate or buffer, which reads back as 0.
 */
#include "output/OutputChoice.h"

#include <cmath>

namespace quorvel {

namespace {

constexpr const char* kTypeKey = "audio/type";
constexpr const char* kDeviceKey = "audio/device";
constexpr const char* kRateKey = "audio/sampleRate";
constexpr const char* kBufferKey = "audio/bufferSize";

}  // namespace

OutputChoice readOutputChoice(const juce::PropertySet& settings) {
    OutputChoice choice;
    choice.type = settings.getValue(kTypeKey).trim();
    // Kept untrimmed, unlike the type, because the name is later looked up exactly among the names
    // the type lists.
    choice.device = settings.getValue(kDeviceKey);
    // Half a choice opens nothing in particular: it is the default.
    if (choice.type.isEmpty() || choice.device.isEmpty()) return {};
    const double rate = settings.getValue(kRateKey).getDoubleValue();
    const int buffer = settings.getValue(kBufferKey).getIntValue();
    // Infinity would pass the test for > 0, hence the check for a finite rate.
    choice.sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : 0.0;
    choice.bufferSize = buffer > 0 ? buffer : 0;
    return choice;
}

void writeOutputChoice(juce::PropertySet& settings, const OutputChoice& choice) {
    settings.setValue(kTypeKey, choice.type);
    settings.setValue(kDeviceKey, choice.device);
    // Stored in whole hertz: 44100.4 is written as "44100", so a fractional rate does not compare
    // equal after reading back.
    settings.setValue(kRateKey,
                      choice.sampleRate > 0.0 ? juce::String(juce::roundToInt(choice.sampleRate)) : juce::String());
    settings.setValue(kBufferKey, choice.bufferSize > 0 ? juce::String(choice.bufferSize) : juce::String());
    if (auto* file = dynamic_cast<juce::PropertiesFile*>(&settings)) file->saveIfNeeded();
}

juce::String describeChoice(const OutputChoice& choice) {
    if (choice.isDefault()) return "default";
    juce::String text = choice.type + ": " + choice.device;
    if (choice.sampleRate > 0.0) text << ", " << juce::roundToInt(choice.sampleRate) << " Hz";
    if (choice.bufferSize > 0) text << ", " << choice.bufferSize;
    return text;
}

}  // namespace quorvel
