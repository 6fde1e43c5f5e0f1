/*
 * Turns dropped paths into a flat list of files to import. Items keep the order they were dropped
 * in; only the files found within a folder are filtered by extension and sorted.
 */
#include "catalogue/AudioFileList.h"

#include "files/FolderWalk.h"

namespace quorvel {

const char* const audioFilePatterns = "*.mp3;*.aac;*.flac;*.wav;*.ogg;*.m4a";

bool hasAudioExtension(const juce::File& file) {
    // Without the asterisks the patterns become ".mp3;.aac;...", the semicolon-separated list that
    // JUCE expects.
    return file.hasFileExtension(juce::String(audioFilePatterns).removeCharacters("*"));
}

juce::Array<juce::File> audioFilesAmong(const juce::StringArray& paths) {
    juce::Array<juce::File> files;
    for (const juce::String& path : paths) {
        if (!juce::File::isAbsolutePath(path)) continue;
        const juce::File item(path);
        if (!item.isDirectory()) {
            if (item.existsAsFile()) files.add(item);
            continue;
        }
        juce::Array<juce::File> inside;
        walkFolder(item, [&inside](const juce::File& entry, bool isFolder) {
            if (!isFolder && hasAudioExtension(entry)) inside.add(entry);
            return WalkStep::next;
        });
        std::sort(inside.begin(), inside.end(), [](const juce::File& a, const juce::File& b) {
            // Natural order puts "track 2" before "track 10".
            return a.getFullPathName().compareNatural(b.getFullPathName()) < 0;
        });
        files.addArray(inside);
    }
    return files;
}

}  // namespace quorvel
