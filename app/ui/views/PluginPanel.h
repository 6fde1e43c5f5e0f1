#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

#include "plugins/PluginFolderScan.h"
#include "plugins/PluginHost.h"

namespace quorvel {

// The effects panel: the known effects, scans, mounting, the chain one row
// per slot (bypass, editor, move, remove), the crash blacklist, and the
// plugin editor windows opened from it.
class PluginPanel : public juce::Component, public juce::ListBoxModel {
public:
    explicit PluginPanel(PluginHost& host);
    ~PluginPanel() override;

    void refresh();
    void onScanDefaults();
    void onScanDirectory();
    // The chosen folder's scan, in the background: the status line follows
    // it, "停止扫描" ends it, and the result shows as a scan's does.
    void scanFolder(const juce::File& folder);
    void onCancelScan();
    bool isScanningFolder() const { return folderScan.isBusy(); }
    void onMountSelected();
    void onClearBlacklist();
    void openEditorForSlot(int index);
    void closeEditorWindow(PluginEditorWindow* window);

    int getNumRows() override { return knownEffects.size(); }
    void paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) override;
    void resized() override;

    // ---- for tests and the window report
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::String getBlacklistText() const { return blacklistLabel.getText(); }
    juce::ListBox& getKnownList() { return knownList; }
    juce::Component& getSlotArea() { return slotArea; }
    juce::TextButton& getClearBlacklistButton() { return clearBlacklistButton; }
    juce::TextButton& getScanDefaultsButton() { return scanDefaultsButton; }
    juce::TextButton& getMountButton() { return mountButton; }
    juce::TextButton& getCancelScanButton() { return cancelScanButton; }
    size_t numEditorWindows() const { return editorWindows.size(); }
    PluginEditorWindow* getEditorWindow(size_t i) { return editorWindows[i].get(); }
    const PluginEditorWindow* getEditorWindow(size_t i) const { return editorWindows[i].get(); }
    // The known effects as the list shows them, top to bottom.
    const juce::Array<juce::PluginDescription>& getKnownEffects() const { return knownEffects; }
    int getSelectedKnownRow() const { return knownList.getSelectedRow(); }

    std::function<void()> onChainChanged;
    // While a folder scan runs, what it is at (progress 0..1, or -1 when it
    // cannot tell); an empty text once it ended. For the window's busy bar.
    std::function<void(const juce::String& text, double progress)> onScanProgress;

    class SlotRow : public juce::Component {
    public:
        SlotRow(PluginPanel& panel, int index);
        void resized() override;

        juce::Label nameLabel;
        juce::ToggleButton bypassToggle;
        juce::TextButton editorButton, upButton, downButton, removeButton;

    private:
        // After a chain edit that happened: the owner saves, and the panel
        // is rebuilt (deleting this row) on the next turn of the message loop.
        static void afterEdit(PluginPanel& panel, bool changed);

        PluginPanel& panel;
        int index;
    };
    SlotRow* getRow(size_t i) { return i < rows.size() ? rows[i].get() : nullptr; }

private:
    void showScanResult(int added, const juce::String& error);
    void showFolderScanRunning(bool running);

    PluginHost& host;
    juce::Array<juce::PluginDescription> knownEffects;
    juce::Label titleLabel, blacklistLabel;
    juce::TextButton clearBlacklistButton, scanDefaultsButton, scanFolderButton, mountButton, cancelScanButton;
    juce::Label knownLabel;
    juce::ListBox knownList;
    juce::Label chainLabel;
    juce::Component slotArea;
    juce::Label hintLabel, statusLabel;
    std::vector<std::unique_ptr<SlotRow>> rows;
    std::vector<std::unique_ptr<PluginEditorWindow>> editorWindows;
    std::unique_ptr<juce::FileChooser> folderChooser;
    // Last: gone, with its worker, before anything its callbacks touch.
    PluginFolderScan folderScan{host};
};

}  // namespace quorvel
