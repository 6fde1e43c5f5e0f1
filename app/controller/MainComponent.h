#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "analysis/CatalogueAnalysis.h"
#include "catalogue/BackgroundImport.h"
#include "controller/LibrarySync.h"
#include "controller/StatusMessage.h"
#include "playback/EngineAdapter.h"
#include "playback/SilentClock.h"
#include "plugins/PluginHost.h"
#include "settings/MixSettings.h"
#include "shell/SmokeOptions.h"
#include "ui/views/AccountComponent.h"
#include "ui/views/DeckComponent.h"
#include "ui/views/PluginPanel.h"
#include "ui/views/QueueComponent.h"
#include "ui/views/SettingsComponent.h"

namespace quorvel {

// The main window's content and the application's controller: it owns the
// engine bridge, the audio device link and the cloud sync, builds the top
// bar, the decks, the queue, the side panels and the status lines, wires
// every view to its action, persists the mix settings, polls the engine
// twice a second and runs the command-line smoke mode.
class MainComponent : public juce::Component, private juce::Timer, private juce::ChangeListener {
public:
    enum class Panel { Settings = 0, Account = 1, Effects = 2 };

    MainComponent(juce::ApplicationProperties& properties, const SmokeOptions& smoke);
    ~MainComponent() override;

    void resized() override;
    // Space plays or pauses, the right arrow skips, M mixes now, Delete
    // removes the selected track from the queue, Ctrl+Q quits.
    bool keyPressed(const juce::KeyPress& key) override;

    void showPanel(Panel panel);
    void loadSettingsFromProps();
    void saveSettingsToProps();
    void updateStatusLine();
    void updateDecks();

    // ---- actions
    void onPlayPause();
    void onSkip() { engine->requestSkip(); }
    void onMixNow() { engine->requestEarlyTransition(); }
    void onAddFiles();
    // Files and folders, as chosen in the dialog or dropped on the queue:
    // imported in the background, in order.
    void addPaths(const juce::StringArray& paths);
    void onImportSeed();
    // A row the user selected in the queue; -1 clears the selection.
    void onTrackSelected(int row);
    void onRemoveSelected();
    void onMoveTrack(int from, int to);
    void onSettingsChanged(const MixSettings& settings);
    // For the track of that identity (TrackMeta::identity); does nothing
    // when there is none any more.
    void onApplyCalibration(const std::string& track, double firstBeatOffsetSec, double bpmScale, double nudgeMs,
                            int downbeatBeat);

    // ---- for tests and the smoke mode
    EngineAdapter& getEngine() { return *engine; }
    juce::AudioDeviceManager& getDeviceManager() { return deviceManager; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::String getPlayButtonText() const { return playButton.getButtonText(); }
    bool isUsingResampler() const { return sourcePlayer.getCurrentSource() == resampler.get(); }
    bool isImporting() const { return importer.isBusy(); }
    Panel getPanel() const { return panel; }
    // The selected track's row now; -1 when none is selected.
    int getSelectedTrack() const { return selectedRow(); }
    DeckComponent& getNowDeck() { return nowDeck; }
    DeckComponent& getNextDeck() { return nextDeck; }
    QueueComponent& getQueue() { return queue; }
    SettingsComponent& getSettingsPanel() { return settingsPanel; }
    PluginPanel& getPluginPanel() { return pluginPanel; }
    PluginHost& getPluginHost() { return pluginHost; }
    AccountComponent& getAccountPanel() { return accountPanel; }
    LibrarySync& getLibrarySync() { return librarySync; }
    SyncClient& getSyncClient() { return librarySync.getClient(); }
    juce::String getSyncNoticeText() const { return syncNoticeLabel.getText(); }
    juce::int64 getLibUpdatedAt() const { return librarySync.libraryUpdatedAt(); }
    juce::int64 getSetUpdatedAt() const { return librarySync.settingsUpdatedAt(); }
    bool isKeyringBusy() const { return librarySync.isKeyringBusy(); }
    // The top bar's button showing `text`; null when none does.
    juce::TextButton* findButton(const juce::String& text);
    // What a user reads, one item per line with its place on the screen
    // ("text<TAB>x y w h"), the busy bar's text ("busy: ..."), and the
    // queue's rows ("row: 1.  title", the one heard as "row: > 2.  title");
    // written to the file named by
    // QUORVEL_WINDOW_REPORT at every tick, for scripts that drive the window.
    juce::String describeWindow() const;

private:
    void timerCallback() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void updateAudioChain();
    void updateBusyBar();
    // After the catalogue changed and the library file holds it: the views,
    // and a new player (at the next start while playing).
    void catalogueChanged();
    void refreshViewsOfCatalogue();
    // The selection is a track, not a row: whoever reordered the catalogue
    // (the user, an import, a sync merge, auto-DJ's requeue), the queue's
    // highlight and the calibration panel follow the track, or show nothing
    // once it is gone.
    int selectedRow() const;
    int rowOfTrack(const std::string& identity) const;  // -1: none
    void followSelection();
    void smokeTick();
    void startLibrarySmoke();
    void showMessage(const juce::String& text) { message.show(text, statusLabel); }
    // The account panel's actions to the sync, and what the sync reports to
    // the panel, the notice line, the catalogue's views and the settings panel.
    void wireSync();

    juce::ApplicationProperties& properties;
    juce::PropertiesFile* userSettings = nullptr;
    juce::AudioFormatManager formatManager;
    juce::AudioThumbnailCache thumbnailCache{10};
    std::unique_ptr<EngineAdapter> engine;
    PluginHost pluginHost;
    juce::AudioDeviceManager deviceManager;
    juce::AudioSourcePlayer sourcePlayer;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    // Drains the bridge when there is no device, so the mix goes on in silence.
    std::unique_ptr<SilentClock> silentClock;
    BackgroundImport importer;
    CatalogueAnalysis analysis{*engine};

    bool rebuildPending = false;
    std::string selectedIdentity;          // its identity; empty: none
    mutable int selectedRowFoundAt = -1;  // where it was last seen, to look there first
    bool followingSelection = false;      // the queue's own echo of a row set by followSelection
    int importedInBatch = 0;
    juce::String importStatus;  // the file being read, with its place in the batch
    juce::String pluginScanStatus;  // what the effects panel's folder scan is at; empty when none runs
    StatusMessage message;

    juce::Label titleLabel;
    juce::TextButton playButton, skipButton, mixNowButton, settingsButton, accountButton, effectsButton;
    // Shown while files are read or decoded; its text names the file.
    double busyProgress = -1.0;
    juce::String busyText;
    juce::ProgressBar busyBar{busyProgress};
    juce::Label statusLabel;
    juce::Label syncNoticeLabel;
    DeckComponent nowDeck;
    DeckComponent nextDeck;
    QueueComponent queue;
    SettingsComponent settingsPanel;
    AccountComponent accountPanel;
    PluginPanel pluginPanel;
    Panel panel = Panel::Settings;

    SmokeOptions smoke;
    int smokeTicks = 0;
    bool smokeStarted = false;
    bool firstAudioReported = false;
    juce::String lastDeckCurrent, lastDeckNext, lastDeckCurrentId;
    bool lastDeckPlaying = false;
    bool decksStale = true;

    std::unique_ptr<juce::FileChooser> fileChooser;

    // Last: destroyed first, so no late result reaches a half-destroyed window.
    LibrarySync librarySync{*engine, *properties.getUserSettings()};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};

}  // namespace quorvel
