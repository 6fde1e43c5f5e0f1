#pragma once

#include <juce_core/juce_core.h>

namespace quorvel {

// "--smoke <folder> <seconds>" from the command line. A later occurrence
// overrides an earlier one; anything malformed leaves smoke mode off.
struct SmokeOptions {
    juce::String folder;
    int seconds = 0;

    bool enabled() const { return seconds > 0; }
    static SmokeOptions parse(const juce::String& commandLine);
};

}  // namespace quorvel
