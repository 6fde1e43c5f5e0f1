#pragma once

#include <juce_core/juce_core.h>

namespace quorvel {

// Renames `file` to "<name>.unreadable-<date>-<time>" beside it ("-2", "-3"
// and so on after a name already taken), so that a file the application
// cannot read is kept for the user instead of being written over. A rename
// only: nothing is copied or deleted, so the bytes, the permissions and a
// folder's content stay as they were. Returns where it went, or none when it
// could not be moved. Any thread.
juce::File setAside(const juce::File& file);

}  // namespace quorvel
