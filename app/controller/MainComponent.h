#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "controller/AppServices.h"
#include "controller/DeckFeed.h"
#include "controller/StatusMessage.h"
#include "settings/MixSettings.h"
#include "ui/views/AccountComponent.h"
#include "ui/views/DeckComponent.h"
#include "ui/views/LibraryComponent.h"
#include "ui/views/OutputSettingsView.h"
#include "ui/views/PluginPanel.h"
#include "ui/views/QueueComponent.h"
#include "ui/views/SettingsComponent.h"

namespace quorvel {

// The main window's content: the top bar, the decks, the library, the
// queue, the side panels and the status lines, each view wired to its action
// on the services, and the window's keys. It polls the services twice a
// second. Library tracks are dragged within it onto the queue. Message
// thread only.
class MainComponent : public juce::Component, public juce::DragAndDropContainer, private juce::Timer {
public:
    enum class Panel { Settings = 0, Account = 1, Effects = 2 };

    // `services` must outlive the window.
    explicit MainComponent(AppServices& services);
    ~MainComponent() override;

    void resized() override;
    // Space plays or pauses, the right arrow skips, M mixes now, R starts
    // or stops recording the set, Ctrl+F
    // searches the library, the up and down arrows move the library's
    // selection, Delete removes the selected entry from the queue (or, after
    // a question, the library's selected tracks from the library when the
    // library was used last), Ctrl+Q quits.
    bool keyPressed(const juce::KeyPress& key) override;

    void showPanel(Panel panel);
    void updateStatusLine();
    void updateDecks();

    // ---- actions
    void onPlayPause();
    void onSkip() { services.playback.requestSkip(); }
    void onMixNow() { services.playback.requestEarlyTransition(); }
    // Starts recording what is heard, or stops and keeps the recording.
    void onRecord();
    void onAddFiles();
    // Files and folders, as chosen in the dialog or dropped on the queue:
    // imported in the background, in order.
    void addPaths(const juce::StringArray& paths) { services.addPaths(paths); }
    void onImportSeed();
    // A row the user selected in the queue; -1 clears the selection.
    void onTrackSelected(int row);
    void onRemoveSelected();
    // A library track the user selected; empty clears the selection.
    void onLibraryTrackSelected(const std::string& id);
    void onDeleteFromLibrary(const std::vector<std::string>& ids);
    void onMoveTrack(int from, int to);
    void onSettingsChanged(const MixSettings& settings);
    // For the track of that identity (TrackMeta::identity); does nothing
    // when there is none any more.
    void onApplyCalibration(const std::string& track, double firstBeatOffsetSec, double bpmScale, double nudgeMs,
                            int downbeatBeat);

    // After every poll (the window report is written then).
    std::function<void()> onTick;

    // ---- for tests, the smoke run and the window report
    AppServices& getServices() { return services; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::String getPlayButtonText() const { return playButton.getButtonText(); }
    juce::TextButton& getRecordButton() { return recordButton; }
    Panel getPanel() const { return panel; }
    // The selected track's row in the queue now; -1 when none is selected.
    int getSelectedTrack() const { return selectedRow(); }
    DeckComponent& getNowDeck() { return nowDeck; }
    DeckComponent& getNextDeck() { return nextDeck; }
    DeckFeed& getDeckFeed() { return deckFeed; }
    QueueComponent& getQueue() { return queue; }
    LibraryComponent& getLibrary() { return library; }
    const QueueComponent& getQueue() const { return queue; }
    SettingsComponent& getSettingsPanel() { return settingsPanel; }
    PluginPanel& getPluginPanel() { return pluginPanel; }
    const PluginPanel& getPluginPanel() const { return pluginPanel; }
    OutputSettingsView& getOutputView() { return outputView; }
    AccountComponent& getAccountPanel() { return accountPanel; }
    juce::String getSyncNoticeText() const { return syncNoticeLabel.getText(); }
    // The busy bar, and what it says while it shows.
    const juce::ProgressBar& getBusyBar() const { return busyBar; }
    const juce::String& getBusyText() const { return busyText; }
    // The top bar's button showing `text`; null when none does.
    juce::TextButton* findButton(const juce::String& text);

private:
    void timerCallback() override;
    void updateBusyBar();
    // The record button's elapsed time, and what the recorder lost or could not write.
    void updateRecording();
    // After the catalogue changed: the queue, the decks and the selection.
    void refreshViewsOfCatalogue();
    // After the queue changed: its rows, the one heard marked.
    void refreshQueueView();
    // The selection is a track, not a row: whoever reordered the queue (the
    // user, auto-DJ, an import), the queue's highlight and the calibration
    // panel follow the track, or show nothing once it is gone.
    int selectedRow() const;                                // in the queue; -1: not there
    int catalogueRowOf(const std::string& identity) const;  // -1: none
    const TrackMeta* trackOf(const std::string& identity) const;
    void followSelection();
    void showMessage(const juce::String& text) { message.show(text, statusLabel); }
    // The account panel's actions to the sync, and what the sync reports to
    // the panel, the notice line and the settings panel.
    void wireSync();
    // The audio output section under the mix settings, its picks to the
    // services, and the held notice of an output that is not the chosen one
    // (MainComponentOutput.cpp).
    void wireOutput();
    void onOutputChosen(const OutputChoice& choice);
    void showOutputNotice();
    // On the poll: the section's line follows the device open.
    void followOutput();

    AppServices& services;
    const std::vector<TrackMeta>& tracks() const { return services.catalogue.tracks(); }
    juce::AudioThumbnailCache thumbnailCache{10};

    std::string selectedIdentity;         // its identity; empty: none
    mutable int selectedRowFoundAt = -1;  // where it was last seen, to look there first
    bool followingSelection = false;      // the queue's own echo of a row set by followSelection
    bool libraryUsedLast = false;         // Delete and the arrows act on the library
    juce::String pluginScanStatus;        // what the effects panel's folder scan is at; empty when none runs
    StatusMessage message;

    juce::Label titleLabel;
    juce::TextButton playButton, skipButton, mixNowButton, settingsButton, accountButton, effectsButton;
    juce::TextButton recordButton;       // 录制, or 停止录制 with the time recorded
    juce::int64 recordingLossShown = 0;  // frames lost, as the status line last said
    bool recordingProblemShown = false;
    // Shown while files are read or decoded; its text names the file.
    double busyProgress = -1.0;
    juce::String busyText;
    juce::ProgressBar busyBar{busyProgress};
    juce::Label statusLabel;
    juce::Label syncNoticeLabel;
    DeckComponent nowDeck;
    DeckComponent nextDeck;
    DeckFeed deckFeed{nowDeck, nextDeck, decoderAtEngineRate(services.formats)};
    LibraryComponent library;
    QueueComponent queue;
    SettingsComponent settingsPanel;
    juce::Viewport settingsScroller;  // the panel is taller than the window's row
    OutputSettingsView outputView;    // inside the settings panel, under its rows
    juce::String shownOutputNotice;   // the output's held notice as last shown
    AccountComponent accountPanel;
    PluginPanel pluginPanel;
    Panel panel = Panel::Settings;

    juce::String lastDeckCurrent, lastDeckNext, lastDeckCurrentId;
    bool lastDeckPlaying = false;
    bool decksStale = true;

    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};

}  // namespace quorvel
