// The one folder walk behind dropped folders and plugin folder scans: it
// ends however the links loop, and a caller can end it or keep it out of a
// folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/support/audio_fixtures.h"
#include "files/FolderWalk.h"

namespace quorvel::test {
namespace {

juce::StringArray walked(const juce::File& root, const std::function<WalkStep(const juce::File&, bool)>& step) {
    juce::StringArray seen;
    walkFolder(root, [&](const juce::File& entry, bool isFolder) {
        seen.add(entry.getRelativePathFrom(root) + (isFolder ? "/" : ""));
        return step(entry, isFolder);
    });
    seen.sort(false);
    return seen;
}

TEST(FolderWalk, TheSystemsOwnViewsAreNeverEntered) {
    ScratchFolder scratch;
    const juce::File root = scratch.file("drop");
    ASSERT_TRUE(root.getChildFile("x.wav").create());
    // /proc alone leads back to "/" from every process, and /sys loops
    // through its own links.
    for (const char* target : {"/proc", "/sys", "/dev", "/proc/self", "/proc/1", "/sys/class", "/dev/shm"})
        ASSERT_EQ(::symlink(target, root.getChildFile(juce::String(target).substring(1).replace("/", "_"))
                                        .getFullPathName()
                                        .toRawUTF8()),
                  0);
    EXPECT_EQ(walked(root, [](const juce::File&, bool) { return WalkStep::next; }), juce::StringArray({"x.wav"}));
    EXPECT_TRUE(walked(juce::File("/proc"), [](const juce::File&, bool) { return WalkStep::next; }).isEmpty());
}

TEST(FolderWalk, TheVisitorEndsTheWalkOrKeepsItOutOfAFolder) {
    ScratchFolder scratch;
    const juce::File root = scratch.file("tree");
    for (const char* name : {"a/1.txt", "a/2.txt", "Foo.vst3/Contents/x.so", "b/c/3.txt"})
        ASSERT_TRUE(root.getChildFile(name).create());

    EXPECT_EQ(walked(root,
                     [](const juce::File& entry, bool isFolder) {
                         return isFolder && entry.hasFileExtension("vst3") ? WalkStep::skipFolder : WalkStep::next;
                     }),
              juce::StringArray({"Foo.vst3/", "a/", "a/1.txt", "a/2.txt", "b/", "b/c/", "b/c/3.txt"}));

    int shown = 0;
    const bool ended = walkFolder(root, [&](const juce::File&, bool) {
        return ++shown == 3 ? WalkStep::stop : WalkStep::next;
    });
    EXPECT_FALSE(ended);
    EXPECT_EQ(shown, 3) << "nothing is shown after the visitor said stop";
}

}  // namespace
}  // namespace quorvel::test
