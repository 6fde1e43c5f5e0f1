#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace quorvel {

// The title and artist a file's tags give (ID3, Vorbis comments, MP4 atoms
// and the rest TagLib reads), trimmed; empty where the file has none or
// cannot be read.
struct FileTags {
    std::string title;
    std::string artist;
};

FileTags readFileTags(const juce::File& file);

}  // namespace quorvel
