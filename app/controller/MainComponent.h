#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "analysis/CatalogueAnalysis.h"
#include "catalogue/BackgroundImport.h"
#include "controller/StatusMessage.h"
#include "playback/EngineAdapter.h"
#include "playback/SilentClock.h"
#include "plugins/PluginHost.h"
#include "settings/MixSettings.h"
#include "shell/SmokeOptions.h"
#include "sync/CredentialQueue.h"
#include "sync/SyncClient.h"
#include "ui/views/AccountComponent.h"
#include "ui/views/DeckComponent.h"
#include "ui/views/PluginPanel.h"
#include "ui/views/QueueComponent.h"
#include "ui/views/SettingsComponent.h"

namespace quorvel {

// The main window's content and the application's controller: it owns the
// engine bridge and the audio device link, builds the top bar, the decks,
// the queue, the side panels and the status lines, wires every view to its
// action, persists the mix settings, polls the engine twice a second and
// runs the command-line smoke mode.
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

    // ---- cloud sync, all on the message thread
    void pushLibraryNow();
    void pushSettingsNow();
    juce::String settingsToJson() const;
    void applySettingsJson(const juce::var& settings);
    void saveTokenToProps(const SyncResult& login);
    void onLoginSuccess(const SyncResult& login);
    void firstSyncAfterLogin();
    void syncNow();
    void handleAuthExpired();
    void handleSyncFailure(const juce::String& what);
    static std::vector<TrackMeta> parseSyncedLibrary(const juce::String& text, juce::int64& updatedAt);
    void adoptSyncedLibrary(const std::vector<TrackMeta>& cloud);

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
    SyncClient& getSyncClient() { return *syncClient; }
    juce::String getSyncNoticeText() const { return syncNoticeLabel.getText(); }
    juce::int64 getLibUpdatedAt() const { return libUpdatedAt; }
    juce::int64 getSetUpdatedAt() const { return setUpdatedAt; }
    // A credential store call (restoring, keeping or forgetting the sign-in) is still out.
    bool isKeyringBusy() const { return credentials->isBusy(); }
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
    // Sync start-up: the client, the stored account, the signed-in state.
    void startSync();
    void wireAccountPanel();
    // Signed in with a token kept from an earlier run (not yet checked by the service).
    void showRestoredSignIn(const std::string& token);
    // Into the credential store, in the background; a refusal is told to the
    // user unless the sign-in has changed by then.
    void keepToken(const std::string& token);
    void signOutLocally();
    void forgetToken();
    void storeSyncValue(const juce::String& key, const juce::String& value);
    void markLibraryChanged();
    void markSettingsChanged();
    // The debounced pushes, from the timer.
    void pushPendingChanges();
    // A push's result: the time stamp kept, or the failure shown and the
    // change marked pending again.
    void takePushResult(const SyncResult& r, juce::int64& updatedAt, const char* key, const juce::String& done,
                        const juce::String& what, void (MainComponent::*markChanged)());
    // True, after signing out or showing the failure, when a library fetch failed.
    bool libraryFetchFailed(const SyncResult& r);
    // A fetched settings record newer than the last one adopted.
    bool adoptNewerSettings(const juce::var& body);
    // Shown after a sign-in that only this run will remember.
    juce::String unrememberedSignInNotice() const;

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

    // Cloud sync: the service's "updatedAt" of the library and the settings
    // as last adopted or pushed, and the pushes waiting for the debounce.
    std::unique_ptr<CredentialQueue> credentials;
    bool tokenOnlyInMemory = false;  // the credential store did not take it
    // Counts sign-ins and sign-outs: a keyring answer for an earlier one is stale.
    int signInGeneration = 0;
    juce::int64 libUpdatedAt = 0;
    juce::int64 setUpdatedAt = 0;
    bool libraryDirty = false;
    bool settingsDirty = false;
    juce::Time libraryDirtySince;
    juce::Time settingsDirtySince;
    // Last: destroyed first, so no late result reaches a half-destroyed window.
    std::unique_ptr<SyncClient> syncClient;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};

}  // namespace quorvel
