// The main window's construction, layout, audio device and keys. The
// actions are in MainComponentActions.cpp, the timer's work in
// MainComponentTick.cpp.
#include "controller/MainComponent.h"

#include "controller/StatusText.h"
#include "media/AudioFormats.h"
#include "settings/MixSettingsStore.h"
#include "ui/theme/AmbrelColours.h"
#include "ui/theme/Zh.h"

namespace quorvel {

namespace {

// A device's usual block: the silent clock drains the ring at the same pace.
constexpr int kSilentBlockFrames = 512;

// The window's keys work whatever was clicked last: buttons, lists and boxes
// are used with the mouse and never take the keyboard from the window. Text
// fields (the sliders' value boxes) still take it while they are edited.
void leaveKeysToWindow(juce::Component& c) {
    if (dynamic_cast<juce::TextEditor*>(&c) == nullptr) {
        c.setWantsKeyboardFocus(false);
        c.setMouseClickGrabsKeyboardFocus(false);
    }
    // The walk reaches only the children present at the time of the call, so it has to run once
    // the window's tree is complete.
    for (juce::Component* child : c.getChildren()) leaveKeysToWindow(*child);
}

}  // namespace

// The order of the steps matters: formats before the library is read, the plugin chain before the
// device starts, settings before the first player is built, and callbacks before the work that
// reports through them.
MainComponent::MainComponent(juce::ApplicationProperties& properties_, const SmokeOptions& smoke_)
    : properties(properties_),
      engine(std::make_unique<EngineAdapter>(formatManager)),
      pluginHost(properties_.getUserSettings()),
      importer([this](const juce::File& file, EngineAdapter::ProbedFile& probed, juce::String& error) {
          // Stored here and called later for a file of a batch. The probed result enters the
          // catalogue only through onProbed, which hands it to addProbed.
          return engine->probeImport(file, probed, error);
      }),
      nowDeck(zh("正在播放"), formatManager, thumbnailCache),
      nextDeck(zh("下一首"), formatManager, thumbnailCache),
      queue(*engine),
      pluginPanel(pluginHost),
      smoke(smoke_) {
    titleLabel.setText("Quorvel", juce::dontSendNotification);
    playButton.setButtonText(zh("播放"));
    skipButton.setButtonText(zh("切歌"));
    mixNowButton.setButtonText(zh("现在混入"));
    settingsButton.setButtonText(zh("混音设置"));
    accountButton.setButtonText(zh("帐号"));
    effectsButton.setButtonText(zh("效果"));

    // Not owned: the file belongs to `properties`. It must be set before loadSettingsFromProps,
    // which dereferences it.
    userSettings = properties.getUserSettings();
    // The engine and both decks were given this manager by reference while it was still empty. The
    // formats have to be in it before a file is opened through it.
    registerAudioFormats(formatManager);

    // Plugins that took the last run down are skipped before any is loaded,
    // and the chain is up before the device pulls audio through it.
    engine->pluginHost = &pluginHost;
    pluginHost.checkCrashMarkers();
    pluginHost.loadFromProps();
    pluginPanel.onChainChanged = [this] { pluginHost.saveToProps(); };
    pluginPanel.onScanProgress = [this](const juce::String& text, double progress) {
        pluginScanStatus = text;
        busyProgress = progress;
        updateBusyBar();
    };

    // `false` leaves ownership of the engine with its unique_ptr; the resampler only reads from
    // it, in two channels.
    resampler = std::make_unique<juce::ResamplingAudioSource>(engine.get(), false, 2);
    queue.refresh();
    // Must exist before updateAudioChain, which either starts or stops it.
    silentClock = std::make_unique<SilentClock>(*engine);
    // No inputs, two outputs. Having no device is a normal outcome: updateAudioChain then turns to
    // the silent clock.
    deviceManager.initialiseWithDefaultDevices(0, 2);
    deviceManager.addChangeListener(this);
    updateAudioChain();
    deviceManager.addAudioCallback(&sourcePlayer);

    // A smoke run leaves the user's library file as it found it: the seed run
    // plays the seed from memory, the library run reads the file only.
    if (smoke.enabled()) engine->keepLibraryInMemory();
    // A normal run and the library smoke run read the file; the seed run skips the load through
    // the short circuit and starts without it.
    if (juce::String error; (!smoke.enabled() || smoke.library) &&
                            !engine->loadLibrary(EngineAdapter::defaultLibraryFile(), error))
        message.show(unusableLibraryNotice(error, engine->unusableLibraryKeptAt, engine->libraryFile), statusLabel,
                     true);
    // Ahead of the first rebuildPlayer, because a player fixes its tempo course from the settings
    // it starts with.
    loadSettingsFromProps();
    // Wired before start, so that what the sync reports finds its receivers in place.
    wireSync();
    librarySync.start();
    // Decodes nothing: the audio the mix needs first is decoded meanwhile.
    if (juce::String error; !engine->rebuildPlayer(error)) juce::Logger::writeToLog(error);
    // The earlier refresh ran before the library was loaded; this one shows its tracks.
    queue.refresh();
    analysis.follow();

    titleLabel.setFont(juce::Font(20.0f, juce::Font::bold));
    titleLabel.setColour(juce::Label::textColourId, AmbrelColours::accent);
    statusLabel.setFont(juce::Font(13.0f));
    syncNoticeLabel.setFont(juce::Font(12.0f));
    syncNoticeLabel.setColour(juce::Label::textColourId, AmbrelColours::textDim);

    playButton.onClick = [this] { onPlayPause(); };
    skipButton.onClick = [this] { onSkip(); };
    mixNowButton.onClick = [this] { onMixNow(); };
    settingsButton.onClick = [this] { showPanel(Panel::Settings); };
    accountButton.onClick = [this] { showPanel(Panel::Account); };
    effectsButton.onClick = [this] { showPanel(Panel::Effects); };
    nowDeck.getWaveform().onPositionClicked = [this](double seconds) {
        showMessage(zh("波形点按位置 ") + juce::String(seconds, 1) + zh("s（仅显示，不跳转：核心没有 seek 接口）"));
    };
    // The list passed by the queue is ignored: onAddFiles opens its own chooser. Dropped files
    // come through onFilesDropped instead.
    queue.onAddFiles = [this](const juce::Array<juce::File>&) { onAddFiles(); };
    queue.onImportSeed = [this] { onImportSeed(); };
    queue.onTrackSelected = [this](int row) { onTrackSelected(row); };
    queue.onFilesDropped = [this](const juce::StringArray& paths) { addPaths(paths); };
    queue.onMoveTrack = [this](int from, int to) { onMoveTrack(from, to); };
    settingsPanel.onSettingsChanged = [this](const MixSettings& s) { onSettingsChanged(s); };
    settingsPanel.onApplyCalibration = [this](const std::string& id, double offset, double scale, double nudge,
                                              int downbeat) { onApplyCalibration(id, offset, scale, nudge, downbeat); };
    importer.onStarted = [this](const juce::File& file, int done, int total) {
        // `done` counts the files already finished, so the first of three reads 1/3 with the bar
        // at 0, and the last reads 3/3 with the bar at 2/3. The jmax keeps a total of zero from
        // dividing.
        importStatus = file.getFileName() + zh("（") + juce::String(done + 1) + "/" + juce::String(total) + zh("）");
        busyProgress = static_cast<double>(done) / juce::jmax(1, total);
        updateBusyBar();
    };
    importer.onProbed = [this](const EngineAdapter::ProbedFile& probed) {
        // The count of tracks really added decides in onFinished whether there is anything to
        // save, rebuild or sync.
        if (juce::String error; engine->addProbed(probed, error))
            ++importedInBatch;
        else
            showMessage(zh("导入失败：") + error);
    };
    importer.onFailed = [this](const juce::File&, const juce::String& error) { showMessage(zh("导入失败：") + error); };
    importer.onFinished = [this] {
        // Removing and reordering write the library file themselves; an
        // import only changes the catalogue in memory.
        if (importedInBatch > 0) {
            // Saved first, because catalogueChanged expects the library file to hold the change
            // already. A failed save is logged, and the views and the player still follow the
            // catalogue in memory.
            if (juce::String error; !engine->saveLibrary(EngineAdapter::defaultLibraryFile(), error))
                juce::Logger::writeToLog(error);
            catalogueChanged();
            librarySync.libraryChanged();
        }
        // Reset only after the check above, so the next batch starts its own count.
        importedInBatch = 0;
        updateBusyBar();
    };
    // An analysis result changes the catalogue as an edit does: the player is rebuilt now when
    // paused, or at the next start while playing.
    analysis.onRecordSaved = [this] {
        catalogueChanged();
        librarySync.libraryChanged();
    };
    analysis.onProgress = [this] {
        queue.repaint();
        updateBusyBar();
    };
    analysis.onFailed = [this](const juce::String& error) { showMessage(zh("分析失败：") + error); };
    queue.analysisProgress = [this](const std::string& id) { return analysis.progressOf(id); };

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &titleLabel, &playButton, &skipButton, &mixNowButton, &settingsButton, &accountButton, &effectsButton,
             &busyBar, &statusLabel, &syncNoticeLabel, &nowDeck, &nextDeck, &queue, &settingsPanel, &accountPanel,
             &pluginPanel})
        addAndMakeVisible(c);
    // The loop above made every child visible, so the idle bar is hidden again here, and showPanel
    // below hides two of the three side panels.
    busyBar.setVisible(false);
    // Runs after the loop has added the children. It also turns focus off for the window itself,
    // which is why the next line turns it back on; swapped, the window would get no keys.
    leaveKeysToWindow(*this);
    setWantsKeyboardFocus(true);

    showPanel(Panel::Settings);
    pluginPanel.refresh();
    // A message that holds the status line is not overwritten by the notice about the missing
    // device.
    if (deviceManager.getCurrentAudioDevice() != nullptr)
        updateStatusLine();
    else if (!message.holdsLine())
        showMessage(zh("无音频输出设备（静默模式：界面与混音照常验证，有设备后自动恢复）"));
    updateDecks();
    // The first tick comes only after everything it reads has been loaded and wired.
    startTimer(500);
    // Playing the library starts as soon as the window is up, not a tick later.
    if (smoke.enabled() && smoke.library)
        juce::MessageManager::callAsync([safe = juce::Component::SafePointer<MainComponent>(this)] {
            if (safe != nullptr) safe->startLibrarySmoke();
        });
}

// Whatever pulls or polls is stopped before anything is saved or destroyed: the timer, the device
// callback, then the silent clock. The engine is declared before the resampler and the clock that
// refer to it, so it outlives them.
MainComponent::~MainComponent() {
    stopTimer();
    deviceManager.removeAudioCallback(&sourcePlayer);
    deviceManager.removeChangeListener(this);
    sourcePlayer.setSource(nullptr);
    silentClock->stop();
    engine->pausePlayback();
    if (juce::String error; !engine->saveLibrary(EngineAdapter::defaultLibraryFile(), error))
        juce::Logger::writeToLog(error);
    pluginHost.saveToProps();
    // Reached on an orderly exit only. The constructor's checkCrashMarkers looks at what an
    // earlier run left behind.
    pluginHost.clearCrashMarkers();
}

// Needs no new layout: resized gives all three panels the same rectangle, hidden or not.
void MainComponent::showPanel(Panel shown) {
    panel = shown;
    settingsPanel.setVisible(shown == Panel::Settings);
    accountPanel.setVisible(shown == Panel::Account);
    pluginPanel.setVisible(shown == Panel::Effects);
}

// Runs at startup and on every device change. It keeps a single reader on the engine: the device,
// directly or through the resampler, or else the silent clock.
void MainComponent::updateAudioChain() {
    // Detached first: the device's callback is then outside the old source,
    // and the new one is prepared while nothing plays through it.
    sourcePlayer.setSource(nullptr);
    juce::AudioIODevice* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr) {
        silentClock->start(EngineAdapter::engineRate, kSilentBlockFrames);
        return;
    }
    // Stopped before a source is set, so the clock and the device never drain the engine together.
    silentClock->stop();
    // Rates within 1 Hz of each other count as equal and skip the resampler.
    if (std::abs(device->getCurrentSampleRate() - EngineAdapter::engineRate) > 1.0) {
        // The ratio is input samples per output sample: a device at twice the engine's rate gives
        // 0.5, one engine sample for two device samples.
        resampler->setResamplingRatio(EngineAdapter::engineRate / device->getCurrentSampleRate());
        sourcePlayer.setSource(resampler.get());
    } else {
        sourcePlayer.setSource(engine.get());
    }
}

void MainComponent::changeListenerCallback(juce::ChangeBroadcaster*) {
    // Read before updateAudioChain, which starts the clock and would make this false. A later
    // change message that still finds no device sees the clock running, so playback the user has
    // resumed in silence is not paused again.
    const bool deviceLost = deviceManager.getCurrentAudioDevice() == nullptr && !silentClock->isRunning();
    updateAudioChain();
    if (deviceLost && engine->isPlaying()) {
        engine->pausePlayback();
        playButton.setButtonText(zh("播放"));
        showMessage(zh("音频中断，已自动暂停（点播放恢复，不自动抢播）"));
    }
}

void MainComponent::resized() {
    auto area = getLocalBounds();
    auto top = area.removeFromTop(46);
    titleLabel.setBounds(top.removeFromLeft(170).reduced(8, 6));
    // The widths add up to 520. With the 170 of the title, a window 1000 wide leaves 310 for the
    // busy bar, less its margins. In a narrow window the buttons furthest right shrink first, down
    // to nothing.
    const std::pair<juce::Component*, int> buttons[] = {{&playButton, 90},    {&skipButton, 80},
                                                        {&mixNowButton, 100}, {&settingsButton, 90},
                                                        {&accountButton, 80}, {&effectsButton, 80}};
    for (const auto& [button, width] : buttons)
        button->setBounds(top.removeFromLeft(juce::jmin(width, top.getWidth())).reduced(4));
    // What the buttons leave of the top bar.
    busyBar.setBounds(top.reduced(8, 11));

    // Two lines of 22, taken before the decks so that a low window cuts into the decks and the
    // queue first.
    auto status = area.removeFromBottom(44);
    statusLabel.setBounds(status.removeFromTop(22).reduced(8, 2));
    syncNoticeLabel.setBounds(status.reduced(8, 2));

    // 190 for the current deck, the remaining 110 for the next one.
    auto decks = area.removeFromTop(300);
    nowDeck.setBounds(decks.removeFromTop(190).reduced(6, 4));
    nextDeck.setBounds(decks.reduced(6, 4));

    // 55 percent in whole pixels: a window 1000 wide gives the queue 550 and the side panels 450.
    const int queueWidth = juce::jmin(area.getWidth(), getWidth() * 55 / 100);
    queue.setBounds(area.removeFromLeft(queueWidth).reduced(6, 4));
    for (juce::Component* side : std::initializer_list<juce::Component*>{&settingsPanel, &accountPanel, &pluginPanel})
        side->setBounds(area.reduced(6, 4));
}

// Returns true for a key it has used, so that it goes no further, and false for the rest.
bool MainComponent::keyPressed(const juce::KeyPress& key) {
    if (key == juce::KeyPress('q', juce::ModifierKeys::ctrlModifier, 0)) {
        if (auto* app = juce::JUCEApplicationBase::getInstance()) app->systemRequestedQuit();
    } else if (key == juce::KeyPress::spaceKey) {
        onPlayPause();
    } else if (key == juce::KeyPress::rightKey) {
        onSkip();
    } else if (key == juce::KeyPress('m') || key == juce::KeyPress('m', juce::ModifierKeys::shiftModifier, 0)) {
        onMixNow();
    } else if (key == juce::KeyPress::deleteKey || key == juce::KeyPress::backspaceKey) {
        onRemoveSelected();
    } else {
        return false;
    }
    return true;
}

// Matches the caption shown now. The play button's caption changes with playback, so a search for
// one of its two texts finds nothing in the other state.
juce::TextButton* MainComponent::findButton(const juce::String& text) {
    for (juce::TextButton* b :
         {&playButton, &skipButton, &mixNowButton, &settingsButton, &accountButton, &effectsButton})
        if (b->getButtonText() == text) return b;
    return nullptr;
}

}  // namespace quorvel
