// Scanning a folder the user picked: the walk ends however the folder's
// links loop, and the window keeps running while it goes on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>

#include "app/plugins/plugin_test_support.h"
#include "app/support/link_loop_folder.h"
#include "app/support/view_test_support.h"
#include "plugins/PluginFolderScan.h"

namespace quorvel::test {
namespace {

// The folder of link loops and many files, with the test effect in it and
// again behind a second link: one plugin, not two.
class LinkLoopPluginFolder : public PluginHome {
protected:
    static void SetUpTestSuite() {
        const juce::File plugins = root().getChildFile("plugins");
        if (plugins.isDirectory()) return;
        ASSERT_TRUE(plugins.createDirectory());
        ASSERT_TRUE(testGainPlugin().copyDirectoryTo(plugins.getChildFile(testGainPlugin().getFileName())));
        ASSERT_EQ(::symlink("plugins", root().getChildFile("plugins again").getFullPathName().toRawUTF8()), 0);
    }
    static juce::File root() { return LinkLoopFolder::shared().root(); }
    static std::string gainCopy() {
        return realPathOf(root().getChildFile("plugins").getChildFile(testGainPlugin().getFileName()));
    }
};

// Counts the message loop's turns while `busy` holds, as a window's repaints
// would be counted.
class TurnsWhile : private juce::Timer {
public:
    explicit TurnsWhile(std::function<bool()> busy_) : busy(std::move(busy_)) { startTimer(5); }
    int turns = 0;

private:
    void timerCallback() override {
        if (busy()) ++turns;
    }
    std::function<bool()> busy;
};

struct Outcome {
    int finishes = 0, added = -1;
    juce::String error;
    bool cancelled = false;
};

void recordInto(PluginFolderScan& scan, Outcome& outcome) {
    scan.onFinished = [&outcome](int added, const juce::String& error, bool cancelled) {
        ++outcome.finishes;
        outcome.added = added;
        outcome.error = error;
        outcome.cancelled = cancelled;
    };
}

// One test for the folder of a hundred thousand files: each test is a
// process of its own under ctest, and the folder is made once per process.
TEST_F(LinkLoopPluginFolder, TheScanEndsKnowingTheBundleOnceWhileTheWindowRuns) {
    PluginHost host(settings());
    PluginFolderScan scan(host);
    Outcome outcome;
    recordInto(scan, outcome);
    juce::StringArray loading;
    scan.onProgress = [&loading](const juce::String& what, double progress) {
        if (progress >= 0.0) loading.add(what);
    };
    TurnsWhile window([&scan] { return scan.isBusy(); });

    const juce::uint32 began = juce::Time::getMillisecondCounter();
    juce::String error;
    ASSERT_TRUE(scan.start(root(), error)) << error;
    ASSERT_TRUE(runMessagesUntil([&] { return !scan.isBusy(); }, 60000));
    std::cout << "[ scan of 100000 files with link loops: " << juce::Time::getMillisecondCounter() - began << " ms, "
              << window.turns << " timer turns meanwhile ]" << std::endl;

    EXPECT_EQ(outcome.finishes, 1);
    EXPECT_EQ(outcome.added, 1) << outcome.error;
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_GE(window.turns, 2) << "the message loop stood still while the scan ran";
    EXPECT_EQ(loading, juce::StringArray({testGainPlugin().getFileName()}));
    ASSERT_EQ(host.getKnownPlugins().size(), 1);
    EXPECT_EQ(realPathOf(juce::File(host.getKnownPlugins()[0].fileOrIdentifier)), gainCopy());

    // The same steps at once, as a process without a window scans.
    PluginHost another(nullptr);
    EXPECT_EQ(another.scanDirectory(root(), error), 1) << error;
    ASSERT_EQ(another.getKnownPlugins().size(), 1);
    EXPECT_EQ(realPathOf(juce::File(another.getKnownPlugins()[0].fileOrIdentifier)), gainCopy());
}

TEST_F(PluginHome, CancellingAFolderScanEndsItWithNothingMoreLoaded) {
    PluginHost host(settings());
    PluginFolderScan scan(host);
    Outcome outcome;
    recordInto(scan, outcome);
    const juce::File folder = testGainPlugin().getParentDirectory();
    const juce::File notAFolder = scratch.file("notes.txt");
    ASSERT_TRUE(notAFolder.replaceWithText("not a folder"));
    juce::String error;
    EXPECT_FALSE(scan.start(notAFolder, error));
    EXPECT_EQ(error, "not a directory: " + notAFolder.getFullPathName());

    ASSERT_TRUE(scan.start(folder, error)) << error;
    EXPECT_FALSE(scan.start(folder, error)) << "one scan at a time";
    scan.cancel();
    ASSERT_TRUE(runMessagesUntil([&] { return !scan.isBusy(); }, 60000));
    EXPECT_EQ(outcome.finishes, 1);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.added, 0);
    EXPECT_EQ(host.knownPlugins.getNumTypes(), 0);

    // Ended, it scans again.
    ASSERT_TRUE(scan.start(folder, error)) << error;
    ASSERT_TRUE(runMessagesUntil([&] { return !scan.isBusy(); }, 60000));
    EXPECT_EQ(outcome.added, 1) << outcome.error;
}

}  // namespace
}  // namespace quorvel::test
