/*
 * Lets the user scan for plugins, mount one on the host's chain, clear the blacklist and open
 * plugin editors. The host holds the chain and blacklist; refresh() copies its known plugins and
 * rebuilds everything shown from it. Since refresh() also writes the status line, handlers with a
 * message of their own set it afterwards. A default scan returns its result directly, whereas a
 * folder scan reports through the callbacks set in the constructor. Editor windows belong to the
 * panel and are destroyed before it lets go of the list.
 */
#include "ui/views/PluginPanel.h"

#include "ui/theme/AmbrelColours.h"
#include "ui/theme/Zh.h"

namespace quorvel {

namespace {
juce::Font bold(float size) { return juce::Font(size, juce::Font::bold); }
}  // namespace

PluginPanel::PluginPanel(PluginHost& pluginHost) : host(pluginHost) {
    titleLabel.setText(zh("效果（总线插件）"), juce::dontSendNotification);
    titleLabel.setFont(bold(15.0f));
    titleLabel.setColour(juce::Label::textColourId, AmbrelColours::accent);
    blacklistLabel.setFont(juce::Font(12.0f));
    blacklistLabel.setColour(juce::Label::textColourId, AmbrelColours::warn);
    clearBlacklistButton.setButtonText(zh("清除黑名单"));
    scanDefaultsButton.setButtonText(zh("扫描默认目录"));
    scanFolderButton.setButtonText(zh("扫描目录…"));
    mountButton.setButtonText(zh("挂载选中插件"));
    cancelScanButton.setButtonText(zh("停止扫描"));
    knownLabel.setText(zh("可用插件（效果类）"), juce::dontSendNotification);
    knownLabel.setFont(bold(13.0f));
    knownList.setName("knownPlugins");
    knownList.setModel(this);
    knownList.setRowHeight(22);
    knownList.setMultipleSelectionEnabled(false);
    chainLabel.setText(zh("总线链（按顺序串联）"), juce::dontSendNotification);
    chainLabel.setFont(bold(13.0f));
    hintLabel.setText(zh("只挂总线（最后输出），无侧链；先只用零/低延迟效果（EQ、压缩、染色），大延迟混响后测；"
                         "坏插件会带崩整个应用，崩过一次的下次启动自动跳过并进黑名单。"),
                      juce::dontSendNotification);
    hintLabel.setFont(juce::Font(12.0f));
    hintLabel.setColour(juce::Label::textColourId, AmbrelColours::textDim);
    statusLabel.setFont(juce::Font(12.0f));

    clearBlacklistButton.onClick = [this] { onClearBlacklist(); };
    scanDefaultsButton.onClick = [this] { onScanDefaults(); };
    scanFolderButton.onClick = [this] { onScanDirectory(); };
    mountButton.onClick = [this] { onMountSelected(); };
    cancelScanButton.onClick = [this] { onCancelScan(); };
    // Progress goes both to the status line and to the owner's optional callback.
    folderScan.onProgress = [this](const juce::String& what, double progress) {
        const juce::String text = zh("正在扫描：") + what;
        statusLabel.setText(text, juce::dontSendNotification);
        if (onScanProgress) onScanProgress(text, progress);
    };
    folderScan.onFinished = [this](int added, const juce::String& error, bool cancelled) {
        showFolderScanRunning(false);
        // The empty text is what marks the end: scanFolder() also sends -1, but with text.
        if (onScanProgress) onScanProgress({}, -1.0);
        if (!cancelled) {
            showScanResult(added, error);
            return;
        }
        // Plugins found before the stop are counted in added, so the list is refreshed here too.
        // The message follows because refresh() overwrites the status line.
        refresh();
        statusLabel.setText(zh("扫描已停止：新增 ") + juce::String(added) + zh(" 个插件。"), juce::dontSendNotification);
        if (onChainChanged) onChainChanged();
    };

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &titleLabel, &blacklistLabel, &clearBlacklistButton, &scanDefaultsButton, &scanFolderButton, &mountButton,
             &cancelScanButton, &knownLabel, &knownList, &chainLabel, &slotArea, &hintLabel, &statusLabel})
        addAndMakeVisible(c);
    cancelScanButton.setVisible(false);
    refresh();
}

// The editor windows go before the host and its plugins do.
PluginPanel::~PluginPanel() {
    editorWindows.clear();
    // The list holds a plain pointer to this panel as its model, so it is detached before the
    // panel's members go.
    knownList.setModel(nullptr);
}

void PluginPanel::refresh() {
    knownEffects = host.getKnownPlugins();
    knownList.updateContent();
    // updateContent() deals with the number of rows; the repaint covers a list of equal length
    // with different entries.
    knownList.repaint();

    if (host.blacklist.isEmpty()) {
        blacklistLabel.setText({}, juce::dontSendNotification);
    } else {
        juce::StringArray named;
        for (const juce::String& uid : host.blacklist) {
            const juce::String reason = host.blacklistReason(uid);
            // An entry without a recorded reason shows its uid alone; otherwise the reason follows
            // in brackets.
            named.add(reason.isEmpty() ? uid : uid + zh("（") + reason + zh("）"));
        }
        blacklistLabel.setText(zh("上次崩溃跳过的插件（黑名单）：") + named.joinIntoString(zh("、")),
                               juce::dontSendNotification);
    }
    // The label has at most 340 px, so the tooltip carries the full text.
    blacklistLabel.setTooltip(blacklistLabel.getText());
    clearBlacklistButton.setVisible(!host.blacklist.isEmpty());

    // Each row is built with its position in the chain, so after a change to the chain the rows
    // must be rebuilt or they would refer to the wrong slots.
    rows.clear();
    slotArea.removeAllChildren();
    for (size_t i = 0; i < host.chain.size(); ++i) {
        auto row = std::make_unique<SlotRow>(*this, static_cast<int>(i));
        slotArea.addAndMakeVisible(*row);
        rows.push_back(std::move(row));
    }

    if (host.chain.empty())
        statusLabel.setText(zh("链是空的：先扫描，再挂载一个效果。"), juce::dontSendNotification);
    else
        statusLabel.setText(zh("链上有 ") + juce::String(static_cast<int>(host.chain.size())) + zh(" 个插件，其中 ") +
                                juce::String(host.numActivePlugins()) + zh(" 个正在生效。"),
                            juce::dontSendNotification);
    // The new rows have no bounds yet, and the panel's own size has not changed, so the layout is
    // run by hand.
    resized();
}

// Shared by the default scan, a folder scan that ran to its end and one that could not start. The
// error text appears only when nothing was added.
void PluginPanel::showScanResult(int added, const juce::String& error) {
    refresh();
    if (added < 1)
        statusLabel.setText(
            zh("扫描完成，没找到新插件") + (error.isNotEmpty() ? zh("（") + error + zh("）") : juce::String()),
            juce::dontSendNotification);
    else
        statusLabel.setText(zh("扫描完成：新增 ") + juce::String(added) + zh(" 个插件。"), juce::dontSendNotification);
    if (onChainChanged) onChainChanged();
}

void PluginPanel::onScanDefaults() {
    statusLabel.setText(zh("正在扫描默认目录…"), juce::dontSendNotification);
    juce::String error;
    const int added = host.scanDefaultLocations(error);
    showScanResult(added, error);
}

void PluginPanel::onScanDirectory() {
    // Kept in a member because launchAsync() returns at once and the chooser has to live until the
    // user answers.
    folderChooser = std::make_unique<juce::FileChooser>(zh("选择要扫描的插件目录"),
                                                        juce::File::getSpecialLocation(juce::File::userHomeDirectory));
    folderChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                               [this](const juce::FileChooser& chooser) {
                                   const juce::File folder = chooser.getResult();
                                   // A dismissed dialog gives an empty File, and then no scan
                                   // starts.
                                   if (folder != juce::File()) scanFolder(folder);
                               });
}

// Returns once the scan is started; the outcome arrives later in folderScan.onFinished. If it
// cannot start, the buttons keep their state and the error is shown as a result with 0 added.
void PluginPanel::scanFolder(const juce::File& folder) {
    juce::String error;
    if (!folderScan.start(folder, error)) {
        showScanResult(0, error);
        return;
    }
    showFolderScanRunning(true);
    statusLabel.setText(zh("正在扫描：") + folder.getFullPathName(), juce::dontSendNotification);
    if (onScanProgress) onScanProgress(statusLabel.getText(), -1.0);
}

void PluginPanel::onCancelScan() { folderScan.cancel(); }

// One scan at a time: the host's known list is not to be changed under it.
void PluginPanel::showFolderScanRunning(bool running) {
    scanDefaultsButton.setEnabled(!running);
    scanFolderButton.setEnabled(!running);
    cancelScanButton.setVisible(running);
}

void PluginPanel::onMountSelected() {
    const int row = knownList.getSelectedRow();
    if (row < 0 || row >= knownEffects.size()) {
        statusLabel.setText(zh("先在上面选一个插件再挂载。"), juce::dontSendNotification);
        return;
    }
    // A copy, because refresh() replaces knownEffects before the name is used in the message.
    const juce::PluginDescription desc = knownEffects[row];
    juce::String error;
    const bool mounted = host.addToChain(desc, error);
    refresh();
    statusLabel.setText(mounted ? zh("已挂载：") + desc.name : zh("挂载失败：") + error, juce::dontSendNotification);
}

// Clearing mounts nothing again: the skipped plugins have to be mounted by hand, as the message
// says.
void PluginPanel::onClearBlacklist() {
    host.clearBlacklist();
    refresh();
    statusLabel.setText(zh("黑名单已清除；被跳过的插件要重新挂载才会进链。"), juce::dontSendNotification);
    if (onChainChanged) onChainChanged();
}

void PluginPanel::openEditorForSlot(int index) {
    auto window = host.createEditorWindow(index);
    if (window == nullptr) {
        statusLabel.setText(zh("这个插件没有可打开的界面。"), juce::dontSendNotification);
        return;
    }
    // The window asks to be closed through this callback rather than deleting itself, since
    // editorWindows owns it.
    window->onCloseRequested = [this](PluginEditorWindow* w) { closeEditorWindow(w); };
    editorWindows.push_back(std::move(window));
}

// The request comes from the window itself, so erasing it here would destroy it while its own code
// is still running. The erase is posted to the message loop instead, and the SafePointer covers a
// panel deleted in the meantime. The window pointer is only compared, so a second request for a
// window already gone finds nothing and does nothing.
void PluginPanel::closeEditorWindow(PluginEditorWindow* window) {
    juce::Component::SafePointer<PluginPanel> self(this);
    juce::MessageManager::callAsync([self, window] {
        if (self == nullptr) return;
        auto& windows = self->editorWindows;
        const auto it =
            std::find_if(windows.begin(), windows.end(), [window](const auto& w) { return w.get() == window; });
        if (it != windows.end()) windows.erase(it);
    });
}

void PluginPanel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected) {
    // The list can ask for rows past the end of the data, for instance to fill empty space.
    if (row < 0 || row >= knownEffects.size()) return;
    if (selected) {
        g.fillAll(AmbrelColours::surfaceRaised);
        g.setColour(AmbrelColours::accent);
        g.fillRect(0, 0, 3, height);
    }
    const juce::PluginDescription& d = knownEffects.getReference(row);
    g.setColour(AmbrelColours::text);
    g.setFont(juce::Font(13.0f));
    // Starts at 8 px to stay clear of the 3 px selection bar.
    g.drawText(d.name + "  —  " + d.manufacturerName + " (" + d.pluginFormatName + ")", 8, 0, width - 8, height,
               juce::Justification::centredLeft, true);
}

void PluginPanel::resized() {
    auto area = getLocalBounds().reduced(6, 4);
    auto header = area.removeFromTop(24);
    titleLabel.setBounds(header.removeFromLeft(150));
    // Taken before the blacklist label, which gets what is left up to 340 px. A panel 600 px wide
    // leaves it 588 - 150 - 110 = 328.
    clearBlacklistButton.setBounds(header.removeFromRight(110).reduced(2));
    blacklistLabel.setBounds(header.removeFromLeft(340).reduced(4, 2));

    auto buttons = area.removeFromTop(34);
    scanDefaultsButton.setBounds(buttons.removeFromLeft(130).reduced(2));
    scanFolderButton.setBounds(buttons.removeFromLeft(110).reduced(2));
    mountButton.setBounds(buttons.removeFromLeft(140).reduced(2));
    cancelScanButton.setBounds(buttons.removeFromLeft(100).reduced(2));

    knownLabel.setBounds(area.removeFromTop(20).reduced(2, 0));
    // On a short window the list gives way (down to three rows) before the
    // chain's first two rows do.
    const int chainRoom = 20 + 44 + 2 * 30 + 4;
    // chainRoom is 128: the chain's label, the two bottom lines, two 30 px rows and the 4 px
    // margin of slotArea. With 230 px left the list takes 102, with 260 it stops at 120, and it
    // never goes under 70, which is three 22 px rows plus its margin.
    knownList.setBounds(area.removeFromTop(juce::jlimit(70, 120, area.getHeight() - chainRoom)).reduced(2));
    chainLabel.setBounds(area.removeFromTop(20).reduced(2, 0));
    // The hint and status lines are cut from the bottom first, so slotArea gets the remainder and
    // its rows cannot cover them.
    auto bottom = area.removeFromBottom(44);
    hintLabel.setBounds(bottom.removeFromTop(24).reduced(2, 0));
    statusLabel.setBounds(bottom.reduced(2, 0));
    slotArea.setBounds(area.reduced(2));
    for (size_t i = 0; i < rows.size(); ++i) rows[i]->setBounds(0, 30 * static_cast<int>(i), slotArea.getWidth(), 30);
}

}  // namespace quorvel
