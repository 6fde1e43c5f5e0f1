// Plugin editors in windows of their own, on a display: the project's test
// effect (JUCE's generic editor) and a Debian plugin's own interface.
#include <gtest/gtest.h>

#include "app/support/view_test_support.h"
#include "app/ui/views/plugin_panel_fixture.h"

namespace quorvel::test {
namespace {

using PluginEditorWindows = PluginPanelHome;

TEST_F(PluginEditorWindows, EachClickOpensAWindowAndItsCloseButtonRemovesIt) {
    mount(testGainPlugin());
    mount(zamPlugin("ZamCompX2"));
    for (int slot : {0, 1}) panel.openEditorForSlot(slot);
    ASSERT_EQ(panel.numEditorWindows(), 2u);
    EXPECT_EQ(panel.getEditorWindow(0)->getName(), "Quorvel Test Gain");
    EXPECT_EQ(panel.getEditorWindow(1)->getName(), "ZamCompX2");
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(panel.getEditorWindow(i)->isOnDesktop());
        EXPECT_GT(panel.getEditorWindow(i)->getContentComponent()->getWidth(), 50);
    }

    // Closing is deferred to the next turn of the message loop.
    panel.getEditorWindow(1)->closeButtonPressed();
    EXPECT_EQ(panel.numEditorWindows(), 2u);
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(panel.numEditorWindows(), 1u);
}

TEST_F(PluginEditorWindows, AWindowWithoutACloseCallbackStaysOpen) {
    mount(testGainPlugin());
    std::unique_ptr<PluginEditorWindow> window = host.createEditorWindow(0);
    ASSERT_NE(window, nullptr);
    window->closeButtonPressed();
    ASSERT_TRUE(drainMessages());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(host.createEditorWindow(5), nullptr);
}

TEST_F(PluginEditorWindows, RemovingAPluginClosesItsEditorFirst) {
    mount(testGainPlugin());
    mount(testGainPlugin());
    panel.openEditorForSlot(0);
    panel.openEditorForSlot(1);
    ASSERT_EQ(panel.numEditorWindows(), 2u);
    PluginEditorWindow* second = panel.getEditorWindow(1);

    ASSERT_TRUE(clickButton(panel.getRow(0)->removeButton));
    ASSERT_TRUE(drainMessages());
    ASSERT_EQ(panel.numEditorWindows(), 1u);
    EXPECT_EQ(panel.getEditorWindow(0), second);
    EXPECT_NE(second->getContentComponent(), nullptr) << "the other plugin's editor stays";

    // Moving keeps the live plugins, so their editors stay open.
    mount(testGainPlugin());
    ASSERT_TRUE(clickButton(panel.getRow(0)->downButton));
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(panel.numEditorWindows(), 1u);
    EXPECT_NE(second->getContentComponent(), nullptr);
}

}  // namespace
}  // namespace quorvel::test
