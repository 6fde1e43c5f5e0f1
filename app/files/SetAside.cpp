/*
 * Moves a file to a timestamped sibling name, reporting failure as an empty File.
 */
#include "files/SetAside.h"

#include <cstdio>

namespace quorvel {

juce::File setAside(const juce::File& file) {
    const juce::String base =
        file.getFileName() + ".unreadable-" + juce::Time::getCurrentTime().formatted("%Y%m%d-%H%M%S");
    juce::File target = file.getSiblingFile(base);
    // rename() would silently replace an existing target, and exists() alone misses a dangling
    // link.
    for (int n = 2; target.exists() || target.isSymbolicLink(); ++n)
        target = file.getSiblingFile(base + "-" + juce::String(n));
    const bool moved = std::rename(file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    return moved ? target : juce::File();
}

}  // namespace quorvel
