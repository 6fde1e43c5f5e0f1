#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

#include "analysis/CatalogueAnalysis.h"
#include "catalogue/BackgroundImport.h"
#include "catalogue/Catalogue.h"
#include "controller/ActiveMixSettings.h"
#include "controller/LibraryPlayback.h"
#include "controller/LibrarySync.h"
#include "output/OutputSelector.h"
#include "playback/MixOutputSource.h"
#include "playback/MixPlayback.h"
#include "playback/SilentClock.h"
#include "plugins/PluginHost.h"
#include "queue/PlayQueue.h"
#include "recording/SetRecorder.h"

namespace quorvel {

// Everything the application is, without its window: the library, the
// queue, the mix and its way to the audio device, the effects chain,
// imports, analysis and the cloud sync, wired together.
//
// - Imported tracks join the library and the end of the queue; the mix
//   there takes them at once (LibraryPlayback), as it takes the user's
//   edits of the queue and a track deleted from the library.
// - A change to the library's records (an analysis, a calibration, a
//   fetched library) saves the library file where it must, keeps the
//   analysis going and gives the playback the playable tracks anew: at once
//   when stopped, at the next start while playing (nothing cuts into what
//   plays).
// - A track the playback cannot decode is marked missing in the library;
//   auto-DJ is the player's own, extending its queue.
// - The mix reaches the device through a resampler when the device's rate
//   is not the engine's, and a silent clock drains it when there is no
//   device, so the mix goes on in silence.
//
// Threads: the message thread only, construction and destruction included.
// The callbacks run there; each may be left empty.
class AppServices : private juce::Timer, private juce::ChangeListener {
public:
    struct Options {
        // Read the library file at start; the catalogue stays empty otherwise.
        bool loadLibrary = true;
        // Changes stay in memory: the library file is read but never written.
        bool keepLibraryInMemory = false;
        // Changes go up to the account's cloud copy.
        bool pushSync = true;
    };

    // `properties` holds the settings file; it must outlive the services.
    AppServices(juce::ApplicationProperties& properties, Options options);
    ~AppServices() override;

    // ---- told to the window
    // The library changed: the views showing it are to follow.
    std::function<void()> onCatalogueChanged;
    // The queue changed: an edit, auto-DJ's pick, the track heard moved on.
    std::function<void()> onQueueChanged;
    // Something for the status line.
    std::function<void(const juce::String& text)> onNotice;
    // An import, an analysis or the effects scan moved on: the busy bar.
    std::function<void()> onActivity;
    // The device went away while playing: playback was paused.
    std::function<void()> onDeviceLost;

    // ---- the window's actions
    // Imported into the library and queued at the end, in order.
    void addPaths(const juce::StringArray& paths);
    // The seed from the user's folders, queued; how many tracks came in.
    int importSeed();
    // Out of the library (and the queue's coming entries), by identity.
    bool removeFromLibrary(const std::vector<std::string>& ids, juce::String& error);
    // Records the user's grid for the track at `row` and rebuilds the player
    // in the background, which stops playback.
    bool applyCalibration(int row, double firstBeatOffsetSec, double bpmScale, double nudgeMs, int downbeatBeat,
                          juce::String& error);
    // Kept, stored in the settings file and synced.
    void changeMixSettings(const MixSettings& settings);
    // A start: a library changed while playing is taken now. False with the
    // reason when nothing could start.
    bool startPlayback(juce::String& error);
    void pausePlayback() { playback.pause(); }
    // The first start of a smoke run: the library as it is, now.
    bool rebuildAndStart(juce::String& error);

    // ---- for the busy bar and the status line
    // The file an import reads now, with its place in the batch; empty when
    // none. `progress` is the share of the batch done.
    const juce::String& importStatus(double& progress) const {
        progress = importProgress;
        return importing;
    }
    // Why the library file could not be read at start; empty when it could.
    const juce::String& startupNotice() const { return unusableLibrary; }
    // The resampler is the device's source when the rates differ.
    bool isUsingResampler() const { return sourcePlayer.getCurrentSource() == resampler.get(); }
    // The user's audio output, applied now (the resampler and the heard
    // frame's latency follow at once) and stored; see OutputSelector::choose.
    bool chooseOutput(const OutputChoice& choice, juce::String& error);

    // ---- the parts, for the window's views and the tests (message thread)
    juce::AudioFormatManager formats;
    Catalogue catalogue{formats};
    PluginHost pluginHost;
    MixPlayback playback;
    MixOutputSource output{playback};
    ActiveMixSettings mix{playback};
    PlayQueue queue;
    juce::AudioDeviceManager deviceManager;
    // Which output the device manager opens; the stored choice, the default, the fallback.
    OutputSelector audioOutput;
    BackgroundImport importer;
    CatalogueAnalysis analysis;
    // The queue's edits and the mix's picks go through it.
    LibraryPlayback libraryPlayback{catalogue, queue, playback};
    // Records what the device is handed, with the tracks heard as a cue sheet.
    SetRecorder recorder{
        [this] { return playback.getState(); },
        [this](const std::string& id, juce::String& title, juce::String& artist) { nameTrack(id, title, artist); }};

private:
    void timerCallback() override;
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void routeToDevice();
    // After the catalogue changed (and the library file holds it).
    void catalogueChanged();
    void notice(const juce::String& text);
    void nameTrack(const std::string& id, juce::String& title, juce::String& artist) const;

    juce::ApplicationProperties& properties;
    const Options options;
    std::vector<std::string> importedInBatchIds;
    juce::AudioSourcePlayer sourcePlayer;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;
    SilentClock silentClock{output};
    bool rebuildPending = false;
    juce::String importing;
    double importProgress = 0.0;
    juce::String unusableLibrary;

public:
    // Started by whoever shows what it reports (the window), once wired to it.
    // Last: destroyed first, so no late result reaches a half-destroyed rest.
    LibrarySync librarySync;

    JUCE_DECLARE_NON_COPYABLE(AppServices)
};

}  // namespace quorvel
