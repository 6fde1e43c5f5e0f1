#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <string>

namespace quorvel::test {

// A folder that never ends for a walk that follows every link: deep inside
// it a link back up to itself, a link to the folder above it, a link to "/"
// (from where /proc/self/root leads to "/" again, as a Wine prefix's
// dosdevices/z: does), a second link to one of its own folders, and a
// hundred thousand empty files "many/t000000.mp3" and on. One link leads out
// to a folder beside it, which a walk must still follow.
// Made once per test program, at first use (making and removing that many
// files takes seconds), and removed at its end; removing follows no link.
class LinkLoopFolder {
public:
    static LinkLoopFolder& shared();
    ~LinkLoopFolder();
    LinkLoopFolder(const LinkLoopFolder&) = delete;
    LinkLoopFolder& operator=(const LinkLoopFolder&) = delete;

    juce::File root() const { return base.getChildFile("root"); }
    // Every audio file a walk of root() should reach, each by its real path.
    const std::set<std::string>& audioFiles() const { return files; }

private:
    LinkLoopFolder();
    void addAudioFile(const juce::String& relativePath);

    juce::File base;
    std::set<std::string> files;
};

// The real path of a file (links resolved); empty when it does not exist.
std::string realPathOf(const juce::File& file);

}  // namespace quorvel::test
