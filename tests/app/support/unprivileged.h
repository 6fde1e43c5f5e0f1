#pragma once

#include <juce_core/juce_core.h>

namespace quorvel::test {

// Root opens every file whatever its permissions, so a test about a file its
// user cannot read means something only when run by someone else.
bool runningAsRoot();

struct UnprivilegedRun {
    bool possible = false;  // false: this machine would not let root become "nobody"
    int exitCode = -1;
    juce::String output;
};

// Runs the current test once more, alone, in a new process of this program
// as the user "nobody".
UnprivilegedRun rerunCurrentTestAsNobody();

}  // namespace quorvel::test
