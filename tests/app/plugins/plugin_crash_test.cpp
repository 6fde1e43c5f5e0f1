// A plugin that kills the process, while playing or while being scanned,
// is on the blacklist at the next start and the rest goes on without it.
#include <gtest/gtest.h>

#include "app/plugins/plugin_test_support.h"

namespace quorvel::test {
namespace {

const juce::String kRunTimeCrash = juce::CharPointer_UTF8("运行时崩溃");
const juce::String kScanCrash = juce::CharPointer_UTF8("扫描时崩溃");

TEST_F(PluginHome, APluginThatCrashedWhilePlayingIsSkippedUntilTheBlacklistIsCleared) {
    // The child inherits the scratch HOME that the fixture set, so the settings and crash markers
    // it leaves behind are the ones the hosts below read.
    const ChildRun crashed =
        runChild({QUORVEL_PLUGIN_CRASH_HOST, "play-until-crash", testGainPlugin().getFullPathName().toStdString(),
                  zamPlugin("ZamCompX2").getFullPathName().toStdString()},
                 {});
    ASSERT_TRUE(crashed.killedBySignal) << "exit code " << crashed.exitCode;

    const juce::String gainUid = testGainPlugin().getFullPathName();
    const auto in = sineBlock(440.0, 44100);
    double makeupDb = 0.0;
    {
        PluginHost host(settings());
        // The markers are read before the chain is restored, so the gain plugin is already
        // blacklisted when its slot comes back and is kept as a missing slot instead of being
        // mounted.
        EXPECT_TRUE(host.checkCrashMarkers().contains(gainUid));
        host.loadFromProps();
        ASSERT_EQ(host.chain.size(), 2u);
        EXPECT_TRUE(host.chain[1].missing && host.chain[1].blacklisted);
        EXPECT_EQ(host.blacklistReason(gainUid), kRunTimeCrash);
        ASSERT_EQ(host.numActivePlugins(), 1);
        // The compressor still runs, with the make-up gain it was given.
        for (auto* p : host.getSlotProcessor(0)->getParameters())
            if (p->getName(64) == "Makeup") makeupDb = p->getText(p->getValue(), 64).getDoubleValue();
        ASSERT_GT(makeupDb, 3.0);
        // The first half second is left out so that the compressor has settled before its level is
        // measured.
        EXPECT_NEAR(gainDb(in, processInBlocks(host, in), 22050), makeupDb, 0.5);

        // Destroying a host leaves its markers on disk. Without the last call the compressor, live
        // in this block, would be taken for a crashed plugin at the next start.
        host.clearBlacklist();
        host.saveToProps();
        host.clearCrashMarkers();
    }
    // After clearing, the next start brings the effect back into the chain.
    PluginHost host(settings());
    EXPECT_TRUE(host.checkCrashMarkers().isEmpty());
    host.loadFromProps();
    EXPECT_EQ(host.numActivePlugins(), 2);
    // The two gains add up in dB: the compressor's make-up plus the test effect's default of -6.
    EXPECT_NEAR(gainDb(in, processInBlocks(host, in), 22050), makeupDb - 6.0, 0.5);
}

TEST_F(PluginHome, APluginThatCrashedAScanIsLeftOutOfTheNextScan) {
    const juce::File folder = scratch.file("plugins");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File copy = folder.getChildFile(testGainPlugin().getFileName());
    ASSERT_TRUE(testGainPlugin().copyDirectoryTo(copy));

    // The variable is set for the child alone, so this process can load the same copy at the end
    // of the test.
    const ChildRun crashed = runChild({QUORVEL_PLUGIN_CRASH_HOST, "scan", folder.getFullPathName().toStdString()},
                                      {"QUORVEL_TEST_PLUGIN_CRASH=load"});
    ASSERT_TRUE(crashed.killedBySignal) << "exit code " << crashed.exitCode;

    PluginHost host(settings());
    EXPECT_TRUE(host.checkCrashMarkers().contains(copy.getFullPathName()));
    host.loadFromProps();
    EXPECT_EQ(host.blacklistReason(copy.getFullPathName()), kScanCrash);
    juce::String error;
    EXPECT_EQ(host.scanDirectory(folder, error), 0) << "the scan must not load it again";
    EXPECT_TRUE(host.getKnownPlugins().isEmpty());

    host.clearBlacklist();
    // Finding one plugin now shows that the blacklist, not a broken copy, caused the earlier zero.
    EXPECT_EQ(host.scanDirectory(folder, error), 1) << error;
}

}  // namespace
}  // namespace quorvel::test
