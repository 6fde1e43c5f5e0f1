// The main window's construction, layout and keys. The actions are in
// MainComponentActions.cpp, the timer's work in MainComponentTick.cpp.
#include "controller/MainComponent.h"

#include "ui/theme/AmbrelColours.h"
#include "ui/theme/Zh.h"

namespace quorvel {

namespace {

// The window's keys work whatever was clicked last: buttons, lists and boxes
// are used with the mouse and never take the keyboard from the window. Text
// fields (the sliders' value boxes) still take it while they are edited.
void leaveKeysToWindow(juce::Component& c) {
    // A text editor keeps its own focus settings, but the walk below still goes through its
    // children, since the recursion stands outside this test.
    if (dynamic_cast<juce::TextEditor*>(&c) == nullptr) {
        c.setWantsKeyboardFocus(false);
        c.setMouseClickGrabsKeyboardFocus(false);
    }
    // Only children that exist at the time of the call are reached, so a component added to the
    // window later keeps its default focus behaviour unless this is run on it too.
    for (juce::Component* child : c.getChildren()) leaveKeysToWindow(*child);
}

}  // namespace

// Both decks draw on the one thumbnail cache, which the class declares before them: members are
// built in that order and destroyed in reverse, so the cache is there for as long as either deck
// is.
MainComponent::MainComponent(AppServices& services_)
    : services(services_),
      nowDeck(zh("正在播放"), services_.formats, thumbnailCache),
      nextDeck(zh("下一首"), services_.formats, thumbnailCache),
      pluginPanel(services_.pluginHost) {
    titleLabel.setText("Quorvel", juce::dontSendNotification);
    playButton.setButtonText(zh("播放"));
    skipButton.setButtonText(zh("切歌"));
    mixNowButton.setButtonText(zh("现在混入"));
    recordButton.setButtonText(zh("录制"));
    settingsButton.setButtonText(zh("混音设置"));
    accountButton.setButtonText(zh("帐号"));
    effectsButton.setButtonText(zh("效果"));

    pluginPanel.onChainChanged = [this] { services.pluginHost.saveToProps(); };
    // The busy bar was built on a reference to busyProgress, so writing the member is what moves
    // the bar; text and value are both stored before updateBusyBar() looks at them.
    pluginPanel.onScanProgress = [this](const juce::String& text, double progress) {
        pluginScanStatus = text;
        busyProgress = progress;
        updateBusyBar();
    };

    if (services.startupNotice().isNotEmpty()) message.show(services.startupNotice(), statusLabel, true);
    settingsPanel.loadFrom(services.mix.get());
    // The services outlive the window, and these handlers capture `this`; that is why the
    // destructor sets them back to null.
    services.onCatalogueChanged = [this] { refreshViewsOfCatalogue(); };
    // The order matters: the rows are replaced first, which may trim the list's highlight, and
    // followSelection() comes last to put it back on the selected track.
    services.onQueueChanged = [this] {
        refreshQueueView();
        decksStale = true;
        updateDecks();
        followSelection();
    };
    services.onNotice = [this](const juce::String& text) { showMessage(text); };
    services.onActivity = [this] {
        queue.repaint();
        library.refreshAnalysisState();
        updateBusyBar();
    };
    // This pause did not come through onPlayPause(), so the button's text has to be turned back
    // here.
    services.onDeviceLost = [this] {
        playButton.setButtonText(zh("播放"));
        const juce::String paused = zh("音频中断，已自动暂停（点播放恢复，不自动抢播）");
        // The output's held notice says why; it keeps the line.
        if (shownOutputNotice.isNotEmpty())
            message.show(shownOutputNotice + zh("；") + paused, statusLabel, true);
        else
            showMessage(paused);
    };
    // start() may report to its callbacks inside the call itself, so the sync's handlers must be
    // in place before it.
    wireSync();
    wireOutput();
    services.librarySync.start();
    // The queue's own callbacks are set further down, so this first fill cannot come back as a
    // selection made by the user.
    refreshViewsOfCatalogue();

    titleLabel.setFont(juce::Font(20.0f, juce::Font::bold));
    titleLabel.setColour(juce::Label::textColourId, AmbrelColours::accent);
    statusLabel.setFont(juce::Font(13.0f));
    syncNoticeLabel.setFont(juce::Font(12.0f));
    syncNoticeLabel.setColour(juce::Label::textColourId, AmbrelColours::textDim);

    playButton.onClick = [this] { onPlayPause(); };
    skipButton.onClick = [this] { onSkip(); };
    mixNowButton.onClick = [this] { onMixNow(); };
    recordButton.onClick = [this] { onRecord(); };
    settingsButton.onClick = [this] { showPanel(Panel::Settings); };
    accountButton.onClick = [this] { showPanel(Panel::Account); };
    effectsButton.onClick = [this] { showPanel(Panel::Effects); };
    nowDeck.getWaveform().onPositionClicked = [this](double seconds) {
        showMessage(zh("波形点按位置 ") + juce::String(seconds, 1) + zh("s（仅显示，不跳转：核心没有 seek 接口）"));
    };
    // The files handed over by the view are ignored: the window opens its own chooser and takes
    // the paths from there.
    queue.onAddFiles = [this](const juce::Array<juce::File>&) { onAddFiles(); };
    queue.onImportSeed = [this] { onImportSeed(); };
    queue.onTrackSelected = [this](int row) { onTrackSelected(row); };
    queue.onFilesDropped = [this](const juce::StringArray& paths) { addPaths(paths); };
    queue.analysisProgress = [this](const std::string& id) { return services.analysis.progressOf(id); };
    queue.onMoveTrack = [this](int from, int to) { onMoveTrack(from, to); };
    queue.onLibraryTracksDropped = [this](const std::vector<std::string>& ids, int gap) {
        services.libraryPlayback.insert(gap, ids);
    };
    library.onAddToQueue = [this](std::vector<std::string> ids) { services.libraryPlayback.append(ids); };
    library.onPlayNext = [this](std::vector<std::string> ids) { services.libraryPlayback.playNext(ids); };
    library.onDelete = [this](std::vector<std::string> ids) { onDeleteFromLibrary(ids); };
    library.onTrackSelected = [this](const std::string& id) { onLibraryTrackSelected(id); };
    library.analysisProgress = [this](const std::string& id) { return services.analysis.progressOf(id); };
    settingsPanel.onSettingsChanged = [this](const MixSettings& s) { onSettingsChanged(s); };
    // A preview goes to the deck feed alone; the services hear of a calibration only when it is
    // applied.
    settingsPanel.onCalibrationPreview = [this](const std::string& id, const kelvo::Calibration& calibration) {
        deckFeed.preview(id, calibration);
    };
    settingsPanel.onApplyCalibration = [this](const std::string& id, double offset, double scale, double nudge,
                                              int downbeat) { onApplyCalibration(id, offset, scale, nudge, downbeat); };
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &titleLabel, &playButton, &skipButton, &mixNowButton, &recordButton, &settingsButton, &accountButton,
             &effectsButton, &busyBar, &statusLabel, &syncNoticeLabel, &nowDeck, &nextDeck, &library, &queue,
             &settingsScroller, &accountPanel, &pluginPanel})
        addAndMakeVisible(c);
    // False leaves the panel's ownership here: it is a member, and a viewport that deleted it
    // would free it twice.
    settingsScroller.setViewedComponent(&settingsPanel, false);
    // As a child of the settings panel, the output section scrolls along with the rows above it.
    settingsPanel.addAndMakeVisible(outputView);
    settingsScroller.setScrollBarsShown(true, false);
    // The loop above made the bar visible along with everything else.
    busyBar.setVisible(false);
    // This has to follow the adding of the children, and the next line has to follow this one: the
    // walk starts at the window itself and switches its keyboard focus off too, which would leave
    // keyPressed() without keys.
    leaveKeysToWindow(*this);
    setWantsKeyboardFocus(true);

    // The three side panels share one place and were all made visible above; this leaves just one
    // showing.
    showPanel(Panel::Settings);
    pluginPanel.refresh();
    // A startup notice that holds the status line is not replaced by the message about the missing
    // device.
    if (services.deviceManager.getCurrentAudioDevice() != nullptr)
        updateStatusLine();
    else if (!message.holdsLine())
        showMessage(zh("无音频输出设备（静默模式：界面与混音照常验证，有设备后自动恢复）"));
    showOutputNotice();
    updateDecks();
    // Every 500 ms, and started last, so the first poll finds the views wired and filled.
    startTimer(500);
}

// The timer's base class would stop it only after the members are gone, so it is stopped first;
// then the services let go of handlers that point into this window.
MainComponent::~MainComponent() {
    stopTimer();
    services.onCatalogueChanged = nullptr;
    services.onQueueChanged = nullptr;
    services.onActivity = nullptr;
    services.onDeviceLost = nullptr;
    services.onNotice = nullptr;
    services.audioOutput.onNoticeChanged = nullptr;
    services.librarySync.onSignedIn = nullptr;
    services.librarySync.onSignedOut = nullptr;
    services.librarySync.onStatus = nullptr;
    services.librarySync.onSyncStatus = nullptr;
    services.librarySync.onSyncFailed = nullptr;
    services.librarySync.onSettingsAdopted = nullptr;
}

void MainComponent::showPanel(Panel shown) {
    panel = shown;
    settingsPanel.setVisible(shown == Panel::Settings);
    settingsScroller.setVisible(shown == Panel::Settings);
    accountPanel.setVisible(shown == Panel::Account);
    pluginPanel.setVisible(shown == Panel::Effects);
}

void MainComponent::resized() {
    auto area = getLocalBounds();
    auto top = area.removeFromTop(46);
    titleLabel.setBounds(top.removeFromLeft(170).reduced(8, 6));
    const std::pair<juce::Component*, int> buttons[] = {
        {&playButton, 90},     {&skipButton, 80},    {&mixNowButton, 100}, {&recordButton, 130},
        {&settingsButton, 90}, {&accountButton, 80}, {&effectsButton, 80}};
    // Widths are cut to what is left, never below zero. Title and buttons need 170 + 650 = 820
    // pixels: at 800 the last button gets 60 instead of 80, and the busy bar nothing.
    for (const auto& [button, width] : buttons)
        button->setBounds(top.removeFromLeft(juce::jmin(width, top.getWidth())).reduced(4));
    // What the buttons leave of the top bar.
    busyBar.setBounds(top.reduced(8, 11));

    auto status = area.removeFromBottom(44);
    statusLabel.setBounds(status.removeFromTop(22).reduced(8, 2));
    syncNoticeLabel.setBounds(status.reduced(8, 2));

    // The decks give way first on a short window, so that the lists and the
    // side panel keep 300 pixels.
    const int decksHeight = juce::jlimit(240, 360, area.getHeight() - 300);
    // With 600 pixels left, the decks get 300 and the lists 300. Below 540 the decks' minimum of
    // 240 wins: of 500 pixels, the lists get 260.
    auto decks = area.removeFromTop(decksHeight);
    // Multiplied before dividing, as 214 / 360 alone is 0 in whole numbers. Of 300 pixels the
    // upper deck takes 178 and the lower one the remaining 122.
    nowDeck.setBounds(decks.removeFromTop(decksHeight * 214 / 360).reduced(6, 4));
    nextDeck.setBounds(decks.reduced(6, 4));

    // The library, the queue it feeds beside it, then the side panel.
    library.setBounds(area.removeFromLeft(juce::jmin(area.getWidth(), getWidth() * 40 / 100)).reduced(6, 4));
    // Both shares are taken from the whole window's width, not from what is left: at 1200 pixels
    // the library gets 480, the queue 384 and the side panel 336.
    queue.setBounds(area.removeFromLeft(juce::jmin(area.getWidth(), getWidth() * 32 / 100)).reduced(6, 4));
    for (juce::Component* side :
         std::initializer_list<juce::Component*>{&settingsScroller, &accountPanel, &pluginPanel})
        side->setBounds(area.reduced(6, 4));
    // Read only after the loop above has placed the scroller. Leaving out the scroll bar's
    // thickness keeps the content from running under the bar, as there is no horizontal scrolling.
    const int settingsWidth = settingsScroller.getWidth() - settingsScroller.getScrollBarThickness();
    // Never shorter than both sections together, so that a low window scrolls; a tall one
    // stretches the panel to fill the view.
    settingsPanel.setSize(settingsWidth,
                          juce::jmax(SettingsComponent::preferredHeight + OutputSettingsView::preferredHeight,
                                     settingsScroller.getHeight()));
    outputView.setBounds(0, SettingsComponent::preferredHeight, settingsWidth, OutputSettingsView::preferredHeight);
}

bool MainComponent::keyPressed(const juce::KeyPress& key) {
    if (key == juce::KeyPress('q', juce::ModifierKeys::ctrlModifier, 0)) {
        // This asks the application to quit, so its own handler decides what happens, and a
        // missing instance is passed over.
        if (auto* app = juce::JUCEApplicationBase::getInstance()) app->systemRequestedQuit();
    } else if (key == juce::KeyPress::spaceKey) {
        // A comparison with a bare key code matches only without modifiers, so Ctrl+Space is not
        // taken here.
        onPlayPause();
    } else if (key == juce::KeyPress::rightKey) {
        onSkip();
    } else if (key == juce::KeyPress('m') || key == juce::KeyPress('m', juce::ModifierKeys::shiftModifier, 0)) {
        // Key presses compare their modifiers exactly, which is why the shifted letter is listed
        // as well; Ctrl+M stays unhandled.
        onMixNow();
    } else if (key == juce::KeyPress('r') || key == juce::KeyPress('r', juce::ModifierKeys::shiftModifier, 0)) {
        onRecord();
    } else if (key == juce::KeyPress('f', juce::ModifierKeys::ctrlModifier, 0)) {
        library.focusSearch();
    } else if (key == juce::KeyPress::upKey || key == juce::KeyPress::downKey) {
        juce::TableListBox& table = library.getTable();
        const int step = key == juce::KeyPress::upKey ? -1 : 1;
        // With nothing selected, either arrow starts at the first row.
        const int row = table.getSelectedRow() < 0 ? 0 : table.getSelectedRow() + step;
        // Of 10 rows, Down on row 9 asks for 10 and stays at 9. The inner maximum keeps the upper
        // limit from falling to -1 when the table is empty.
        table.selectRow(juce::jlimit(0, juce::jmax(0, table.getNumRows() - 1), row));
    } else if (key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey) {
        // The flag is set by picking a library track and cleared by picking a queue row, so Delete
        // acts on the list the user last chose from.
        if (libraryUsedLast)
            library.deleteSelected();
        else
            onRemoveSelected();
    } else {
        // False lets the key travel on to whatever else may handle it.
        return false;
    }
    return true;
}

juce::TextButton* MainComponent::findButton(const juce::String& text) {
    // The text compared is the one showing now: the play button answers to 播放 or 暂停 depending on
    // its state.
    for (juce::TextButton* b :
         {&playButton, &skipButton, &mixNowButton, &recordButton, &settingsButton, &accountButton, &effectsButton})
        if (b->getButtonText() == text) return b;
    return nullptr;
}

}  // namespace quorvel
