#include "catalogue/AudioFileList.h"

namespace quorvel {

const char* const audioFilePatterns = "*.mp3;*.aac;*.flac;*.wav;*.ogg;*.m4a";

bool hasAudioExtension(const juce::File& file) {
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
        for (const juce::DirectoryEntry& entry : juce::RangedDirectoryIterator(item, true, "*", juce::File::findFiles))
            if (hasAudioExtension(entry.getFile())) inside.add(entry.getFile());
        std::sort(inside.begin(), inside.end(), [](const juce::File& a, const juce::File& b) {
            return a.getFullPathName().compareNatural(b.getFullPathName()) < 0;
        });
        files.addArray(inside);
    }
    return files;
}

}  // namespace quorvel
