// The effects panel over a real plugin host: what it says, which controls a
// row offers, and what its buttons do to the chain.
#include <gtest/gtest.h>

#include "app/support/view_test_support.h"
#include "app/ui/views/plugin_panel_fixture.h"

namespace quorvel::test {
namespace {

// A juce::String built from a plain char pointer expects ASCII, so the Chinese literals have to be
// decoded as UTF-8 explicitly.
juce::String zhText(const char* utf8) { return juce::String(juce::CharPointer_UTF8(utf8)); }

using PluginPanelView = PluginPanelHome;

TEST_F(PluginPanelView, AnEmptyChainSaysWhatToDoFirst) {
    EXPECT_EQ(panel.getStatusText(), zhText("链是空的：先扫描，再挂载一个效果。"));
    EXPECT_EQ(panel.getSlotArea().getNumChildComponents(), 0);
    EXPECT_FALSE(panel.getClearBlacklistButton().isVisible());
}

// Builds one slot of each kind: active, bypassed and missing. Only the first counts as in effect,
// which gives three plugins and one active in the status line.
TEST_F(PluginPanelView, TheStatusCountsSlotsAndTheOnesInEffect) {
    mount(testGainPlugin());
    mount(zamPlugin("ZamCompX2"));
    host.setSlotBypassed(1, true);
    // A third slot whose plugin is no longer installed.
    juce::var saved = juce::JSON::parse(host.serialiseChain());
    // The raw pointer needs no delete: DynamicObject is reference counted, and the juce::var
    // wrapped around it below takes hold of it.
    auto* gone = new juce::DynamicObject();
    gone->setProperty("uid", "/gone/Gone.vst3");
    gone->setProperty("name", "Gone");
    saved.getArray()->add(juce::var(gone));
    // Going through saved JSON is what gets an uninstalled plugin into the chain, since mounting
    // starts from a plugin file that can be scanned.
    ASSERT_TRUE(host.restoreChain(juce::JSON::toString(saved)));
    panel.refresh();
    ASSERT_EQ(host.chain.size(), 3u);
    EXPECT_EQ(panel.getStatusText(), zhText("链上有 3 个插件，其中 1 个正在生效。"));

    struct Expected {
        const char* name;
        bool bypassEnabled, editorEnabled, upEnabled, downEnabled;
    };
    // The first row cannot go up and the last cannot go down. A missing plugin has nothing to
    // bypass or edit, but it still takes part in the order and can be moved up.
    const Expected rows[] = {
        {"Quorvel Test Gain", true, true, false, true},
        {"ZamCompX2", true, true, true, true},
        {"Gone（缺失）", false, false, true, false},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto* row = panel.getRow(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->nameLabel.getText(), zhText(rows[i].name));
        EXPECT_EQ(row->bypassToggle.isEnabled(), rows[i].bypassEnabled);
        EXPECT_EQ(row->editorButton.isEnabled(), rows[i].editorEnabled);
        EXPECT_EQ(row->upButton.isEnabled(), rows[i].upEnabled);
        EXPECT_EQ(row->downButton.isEnabled(), rows[i].downEnabled);
        // Rows are 30 px high and touch each other, so they start at 0, 30 and 60.
        EXPECT_EQ(row->getY(), 30 * static_cast<int>(i));
    }
    EXPECT_TRUE(panel.getRow(1)->bypassToggle.getToggleState());
}

// The only row is both first and last, so both limits apply to it at once.
TEST_F(PluginPanelView, ASingleRowMovesNowhere) {
    mount(testGainPlugin());
    EXPECT_FALSE(panel.getRow(0)->upButton.isEnabled());
    EXPECT_FALSE(panel.getRow(0)->downButton.isEnabled());
}

TEST_F(PluginPanelView, MountingNeedsASelectionAndReportsTheHostsAnswer) {
    juce::String error;
    ASSERT_GE(host.scanDirectory(testGainPlugin().getParentDirectory(), error), 1) << error;
    panel.refresh();
    ASSERT_EQ(panel.getNumRows(), 1);

    // The scan filled the list but selected nothing, so this call must change the status text and
    // leave the chain alone.
    panel.onMountSelected();
    EXPECT_EQ(panel.getStatusText(), zhText("先在上面选一个插件再挂载。"));
    EXPECT_TRUE(host.chain.empty());

    panel.getKnownList().selectRow(0);
    panel.onMountSelected();
    EXPECT_EQ(panel.getStatusText(), zhText("已挂载：Quorvel Test Gain"));
    ASSERT_EQ(host.chain.size(), 1u);

    // A plugin blacklisted by an earlier crash is refused, and said so.
    host.writeCrashMarker(testGainPlugin().getFullPathName(), "Quorvel Test Gain");
    // Turns the marker just written into a blacklist entry. It has to run before the mount below,
    // or there would be nothing to refuse.
    host.checkCrashMarkers();
    panel.refresh();
    // The row is selected again so that the refusal comes from the blacklist and not from a
    // missing selection.
    panel.getKnownList().selectRow(0);
    panel.onMountSelected();
    EXPECT_EQ(panel.getStatusText(), zhText("挂载失败：refused: Quorvel Test Gain is blacklisted (crashed last run)"));
    // The copy mounted before the blacklisting stays in the chain; only the new mount is refused.
    EXPECT_EQ(host.chain.size(), 1u);
}

TEST_F(PluginPanelView, ScansReportWhatTheyFound) {
    int saves = 0;
    panel.onChainChanged = [&saves] { ++saves; };
    panel.onScanDefaults();
    EXPECT_TRUE(panel.getStatusText().startsWith(zhText("扫描完成：新增 ")));
    EXPECT_TRUE(panel.getStatusText().endsWith(zhText(" 个插件。")));
    EXPECT_GT(panel.getNumRows(), 5);
    panel.onScanDefaults();
    // Only the start is compared, because the reason inside the brackets depends on the machine's
    // plugins.
    EXPECT_TRUE(panel.getStatusText().startsWith(zhText("扫描完成，没找到新插件（")));
    // The second scan found nothing new and still asked for a save, so the count follows the scans
    // and not their results.
    EXPECT_EQ(saves, 2);
}

TEST_F(PluginPanelView, AFolderScanRunsBehindTheWindowAndCanBeStopped) {
    int saves = 0;
    panel.onChainChanged = [&saves] { ++saves; };
    juce::StringArray busy;
    panel.onScanProgress = [&busy](const juce::String& text, double) { busy.add(text); };
    const juce::File folder = testGainPlugin().getParentDirectory();

    // The checks up to the wait run before the message loop turns again, so they see the scan in
    // its running state.
    panel.scanFolder(folder);
    EXPECT_TRUE(panel.isScanningFolder()) << "the scan goes on after the click returned";
    EXPECT_EQ(panel.getStatusText(), zhText("正在扫描：") + folder.getFullPathName());
    EXPECT_TRUE(panel.getCancelScanButton().isVisible());
    EXPECT_FALSE(panel.getScanDefaultsButton().isEnabled());
    ASSERT_TRUE(runMessagesUntil([&] { return !panel.isScanningFolder(); }, 60000));
    EXPECT_EQ(panel.getStatusText(), zhText("扫描完成：新增 1 个插件。"));
    EXPECT_EQ(panel.getNumRows(), 1);
    EXPECT_FALSE(panel.getCancelScanButton().isVisible());
    EXPECT_TRUE(panel.getScanDefaultsButton().isEnabled());
    EXPECT_EQ(saves, 1);
    ASSERT_FALSE(busy.isEmpty());
    EXPECT_TRUE(busy[0].startsWith(zhText("正在扫描：")));
    EXPECT_EQ(busy[busy.size() - 1], "") << "the busy bar is told the scan ended";

    panel.scanFolder(folder);
    // Stopped before any message has run. The folder's one plugin is already known from the first
    // scan, so the number of new ones is 0 however far this scan got.
    panel.onCancelScan();
    ASSERT_TRUE(runMessagesUntil([&] { return !panel.isScanningFolder(); }, 60000));
    EXPECT_EQ(panel.getStatusText(), zhText("扫描已停止：新增 0 个插件。"));
    // A stopped scan asks for a save just as a finished one does.
    EXPECT_EQ(saves, 2);

    // A folder that does not exist is answered at once: no scan starts, so no messages need to run
    // before the status is read.
    panel.scanFolder(folder.getChildFile("absent"));
    EXPECT_FALSE(panel.isScanningFolder());
    EXPECT_EQ(panel.getStatusText(),
              zhText("扫描完成，没找到新插件（not a directory: ") + folder.getFullPathName() + "/absent" + zhText("）"));
}

// Two entries are needed to see the separator. Each path carries its own reason, and the button to
// clear the list is visible only while there is something to clear.
TEST_F(PluginPanelView, TheBlacklistLineNamesEachPluginAndWhyUntilCleared) {
    host.writeCrashMarker("/x/A.vst3", "A");
    host.writeCrashMarker("/x/B.vst3", "B");
    host.checkCrashMarkers();
    panel.refresh();
    const juce::String why = zhText("（运行时崩溃）");
    EXPECT_EQ(panel.getBlacklistText(),
              zhText("上次崩溃跳过的插件（黑名单）：") + "/x/A.vst3" + why + zhText("、") + "/x/B.vst3" + why);
    EXPECT_TRUE(panel.getClearBlacklistButton().isVisible());

    panel.onClearBlacklist();
    EXPECT_TRUE(panel.getBlacklistText().isEmpty());
    EXPECT_FALSE(panel.getClearBlacklistButton().isVisible());
    EXPECT_EQ(panel.getStatusText(), zhText("黑名单已清除；被跳过的插件要重新挂载才会进链。"));
}

TEST_F(PluginPanelView, RowButtonsEditTheChainAndAskForASave) {
    mount(testGainPlugin());
    mount(zamPlugin("ZamCompX2"));
    int saves = 0;
    panel.onChainChanged = [&saves] { ++saves; };

    // Slot 0 is bypassed and slot 1 stays active, so the status goes to one of two. Messages are
    // drained after each click, before its effect is read.
    ASSERT_TRUE(clickButton(panel.getRow(0)->bypassToggle));
    ASSERT_TRUE(drainMessages());
    EXPECT_TRUE(host.chain[0].bypassed);
    EXPECT_EQ(panel.getStatusText(), zhText("链上有 2 个插件，其中 1 个正在生效。"));

    ASSERT_TRUE(clickButton(panel.getRow(0)->downButton));
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(host.chain[0].desc.name, "ZamCompX2");
    EXPECT_EQ(panel.getRow(1)->nameLabel.getText(), "Quorvel Test Gain");

    // Rows are looked up by position again after every edit. The move put ZamCompX2 on top, so
    // this removes it and leaves the test effect.
    ASSERT_TRUE(clickButton(panel.getRow(0)->removeButton));
    ASSERT_TRUE(drainMessages());
    ASSERT_EQ(host.chain.size(), 1u);
    EXPECT_EQ(panel.getSlotArea().getNumChildComponents(), 1);
    // One save request for each of the three edits: bypass, move and remove.
    EXPECT_EQ(saves, 3);
}

}  // namespace
}  // namespace quorvel::test
