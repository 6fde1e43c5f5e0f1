#pragma once

#include <juce_core/juce_core.h>

namespace quorvel {

// "--smoke <folder> <seconds>" (import the seed from the folder and play it)
// or "--smoke-library <seconds>" (play the library as it was left, with the
// stored mix settings) among the program's arguments. A later occurrence
// overrides an earlier one. A switch without its arguments is an error,
// never the normal app.
struct SmokeOptions {
    bool requested = false;
    bool library = false;
    juce::String folder;  // seed smoke only
    int seconds = 0;
    juce::String error;  // why a requested smoke run cannot start

    bool enabled() const { return requested && error.isEmpty(); }
    // The arguments one by one, as the program received them: a folder
    // with spaces is one argument, with no quotes added.
    static SmokeOptions parse(const juce::StringArray& arguments);
};

}  // namespace quorvel
