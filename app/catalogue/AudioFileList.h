#pragma once

#include <juce_core/juce_core.h>

namespace quorvel {

// The file types the window offers to add: the file dialog's filter, and
// what a dropped folder contributes.
extern const char* const audioFilePatterns;  // "*.mp3;*.aac;..."
bool hasAudioExtension(const juce::File& file);

// What the user dropped, as files to import: a file as it is (an unsuitable
// one then gets its own error), a folder as every audio file inside it and
// its subfolders (walked as walkFolder does: links followed, never round a
// loop), in natural order of their paths. Names that are neither
// are left out.
juce::Array<juce::File> audioFilesAmong(const juce::StringArray& paths);

}  // namespace quorvel
