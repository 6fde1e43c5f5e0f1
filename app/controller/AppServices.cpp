#include "controller/AppServices.h"

#include <algorithm>
#include <set>

#include "catalogue/Seed.h"
#include "controller/StatusText.h"
#include "media/AudioFormats.h"
#include "settings/MixSettingsStore.h"
#include "ui/theme/Zh.h"

namespace quorvel {

namespace {

// A device's usual block: the silent clock drains the ring at the same pace.
constexpr int kSilentBlockFrames = 512;

juce::AudioFormatManager& registered(juce::AudioFormatManager& formats) {
    registerAudioFormats(formats);
    return formats;
}

}  // namespace

AppServices::AppServices(juce::ApplicationProperties& properties_, Options options_)
    : pluginHost(properties_.getUserSettings()),
      playback(decoderAtEngineRate(registered(formats))),
      audioOutput(deviceManager, *properties_.getUserSettings()),
      importer([this](const juce::File& file, Catalogue::ProbedFile& probed, juce::String& error) {
          return catalogue.probeImport(file, probed, error);
      }),
      analysis(catalogue, decoderAtEngineRate(formats)),
      properties(properties_),
      options(options_),
      librarySync(catalogue, mix, *properties_.getUserSettings()) {
    // Plugins that took the last run down are skipped before any is loaded,
    // and the chain is up before the device pulls audio through it.
    pluginHost.checkCrashMarkers();
    pluginHost.loadFromProps();
    output.setChain(&pluginHost);
    output.setTap(&recorder);

    resampler = std::make_unique<juce::ResamplingAudioSource>(&output, false, 2);
    audioOutput.openAtStart();
    deviceManager.addChangeListener(this);
    routeToDevice();
    deviceManager.addAudioCallback(&sourcePlayer);

    if (options.keepLibraryInMemory) {
        catalogue.keepLibraryInMemory();
        queue.keepInMemory();
    }
    if (juce::String error; options.loadLibrary && !catalogue.loadLibrary(Catalogue::defaultLibraryFile(), error))
        unusableLibrary = unusableLibraryNotice(error, catalogue.unusableLibraryKeptAt(), catalogue.libraryFile());
    // No queue file yet (a first start, or a library from before the queue
    // had a file of its own): the library plays in its order.
    if (juce::String error; options.loadLibrary && queue.load(PlayQueue::fileBeside(Catalogue::defaultLibraryFile()),
                                                              error) == PlayQueue::Loaded::Unusable)
        juce::Logger::writeToLog(error + "; the library plays in its order");
    if (juce::String error; !mix.set(readMixSettings(*properties.getUserSettings()), error))
        juce::Logger::writeToLog(error);

    importer.onStarted = [this](const juce::File& file, int done, int total) {
        importing = file.getFileName() + zh("（") + juce::String(done + 1) + "/" + juce::String(total) + zh("）");
        importProgress = static_cast<double>(done) / juce::jmax(1, total);
        if (onActivity) onActivity();
    };
    importer.onProbed = [this](const Catalogue::ProbedFile& probed) {
        if (juce::String error; catalogue.addProbed(probed, error))
            importedInBatchIds.push_back(probed.file.getFullPathName().toStdString());
        else
            notice(zh("导入失败：") + error);
    };
    importer.onFailed = [this](const juce::File&, const juce::String& error) { notice(zh("导入失败：") + error); };
    importer.onFinished = [this] {
        // Removing writes the library file itself; an import only changes
        // the catalogue in memory.
        if (!importedInBatchIds.empty()) {
            if (juce::String error; !catalogue.saveLibrary(Catalogue::defaultLibraryFile(), error))
                juce::Logger::writeToLog(error);
            if (onCatalogueChanged) onCatalogueChanged();
            analysis.follow();
            libraryPlayback.tracksImported(importedInBatchIds, LibraryPlayback::QueueAt::end);
            librarySync.libraryChanged();
        }
        importedInBatchIds.clear();
        importing.clear();
        if (onActivity) onActivity();
    };
    analysis.onRecordSaved = [this] {
        catalogueChanged();
        librarySync.libraryChanged();
    };
    analysis.onProgress = [this] {
        if (onActivity) onActivity();
    };
    analysis.onFailed = [this](const juce::String& error) { notice(zh("分析失败：") + error); };
    librarySync.onLibraryAdopted = [this] { catalogueChanged(); };
    libraryPlayback.onRowsChanged = [this] {
        if (onCatalogueChanged) onCatalogueChanged();
    };
    libraryPlayback.onQueueChanged = [this] {
        if (onQueueChanged) onQueueChanged();
    };
    libraryPlayback.onNotice = [this](const juce::String& text) { notice(text); };

    // Decodes nothing: the audio the mix needs first is decoded meanwhile.
    if (juce::String error; !libraryPlayback.rebuild(error)) juce::Logger::writeToLog(error);
    analysis.follow();
    startTimer(500);
}

AppServices::~AppServices() {
    stopTimer();
    deviceManager.removeAudioCallback(&sourcePlayer);
    deviceManager.removeChangeListener(this);
    sourcePlayer.setSource(nullptr);
    silentClock.stop();
    playback.pause();
    if (juce::String error; !catalogue.saveLibrary(Catalogue::defaultLibraryFile(), error))
        juce::Logger::writeToLog(error);
    if (juce::String error; !queue.save(error)) juce::Logger::writeToLog(error);
    pluginHost.saveToProps();
    pluginHost.clearCrashMarkers();
}

void AppServices::nameTrack(const std::string& id, juce::String& title, juce::String& artist) const {
    for (const TrackMeta& t : catalogue.tracks())
        if (t.identity() == id) {
            title = juce::String::fromUTF8(t.title.c_str());
            artist = juce::String::fromUTF8(t.artist.c_str());
            return;
        }
}

void AppServices::notice(const juce::String& text) {
    if (onNotice) onNotice(text);
}

void AppServices::timerCallback() {
    libraryPlayback.follow();
    // Not every device that dies says so (an ALSA card unplugged).
    if (audioOutput.deviceGone()) changeListenerCallback(&deviceManager);
    // A card plugged in while the silent clock drains the mix takes over.
    if (audioOutput.reopenWhenNone()) {
        routeToDevice();
        notice(zh("音频输出已打开：「") + audioOutput.opened().device + zh("」（") + audioOutput.opened().type +
               zh("）"));
    }
    // The catalogue of a smoke run is not the user's: it is never pushed.
    if (options.pushSync) librarySync.pushPendingChanges();
}

void AppServices::routeToDevice() {
    // Detached first: the device's callback is then outside the old source,
    // and the new one is prepared while nothing plays through it.
    sourcePlayer.setSource(nullptr);
    juce::AudioIODevice* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr) {
        playback.setOutputLatency(0);
        silentClock.start(kelvo::kEngineRate, kSilentBlockFrames);
        return;
    }
    silentClock.stop();
    playback.setOutputLatency(audioOutput.outputLatencyFramesAt(kelvo::kEngineRate));
    if (std::abs(device->getCurrentSampleRate() - kelvo::kEngineRate) > 1.0) {
        resampler->setResamplingRatio(kelvo::kEngineRate / device->getCurrentSampleRate());
        sourcePlayer.setSource(resampler.get());
    } else {
        sourcePlayer.setSource(&output);
    }
}

void AppServices::changeListenerCallback(juce::ChangeBroadcaster*) {
    // A device gone gives way to the default before the mix is routed anew.
    audioOutput.checkDevice();
    const bool deviceLost = deviceManager.getCurrentAudioDevice() == nullptr && !silentClock.isRunning();
    routeToDevice();
    if (deviceLost && playback.isPlaying()) {
        playback.pause();
        if (onDeviceLost) onDeviceLost();
    }
}

bool AppServices::chooseOutput(const OutputChoice& choice, juce::String& error) {
    const bool chosen = audioOutput.choose(choice, error);
    routeToDevice();
    return chosen;
}

void AppServices::catalogueChanged() {
    if (onCatalogueChanged) onCatalogueChanged();
    analysis.follow();
    // New records never cut into what plays: the new player starts at the
    // next start.
    if (playback.isPlaying())
        rebuildPending = true;
    else
        libraryPlayback.rebuildInBackground();
}

void AppServices::addPaths(const juce::StringArray& paths) {
    importer.add(paths);
    if (onActivity) onActivity();
}

int AppServices::importSeed() {
    std::set<std::string> before;
    for (const TrackMeta& t : catalogue.tracks()) before.insert(t.identity());
    const int count = importSeedFromFolders(catalogue, seedFolders());
    if (count <= 0) return count;
    if (juce::String error; !catalogue.saveLibrary(Catalogue::defaultLibraryFile(), error))
        juce::Logger::writeToLog(error);
    if (onCatalogueChanged) onCatalogueChanged();
    analysis.follow();
    // The seed plays next, also while playing.
    std::vector<std::string> seeded;
    for (const TrackMeta& t : catalogue.tracks())
        if (before.count(t.identity()) == 0) seeded.push_back(t.identity());
    libraryPlayback.tracksImported(seeded, LibraryPlayback::QueueAt::next);
    librarySync.libraryChanged();
    return count;
}

bool AppServices::removeFromLibrary(const std::vector<std::string>& ids, juce::String& error) {
    bool removedAny = false;
    for (const std::string& id : ids) {
        const auto& rows = catalogue.tracks();
        const auto found =
            std::find_if(rows.begin(), rows.end(), [&](const TrackMeta& t) { return t.identity() == id; });
        if (found == rows.end()) continue;
        if (!catalogue.removeTrack(static_cast<int>(found - rows.begin()), error)) break;
        libraryPlayback.trackRemoved(id);
        removedAny = true;
    }
    if (removedAny) {
        if (onCatalogueChanged) onCatalogueChanged();
        analysis.follow();
        librarySync.libraryChanged();
    }
    return error.isEmpty();
}

bool AppServices::applyCalibration(int row, double firstBeatOffsetSec, double bpmScale, double nudgeMs,
                                   int downbeatBeat, juce::String& error) {
    if (!catalogue.recordCalibration(row, firstBeatOffsetSec, bpmScale, nudgeMs, downbeatBeat, error)) return false;
    libraryPlayback.rebuildInBackground();
    if (onCatalogueChanged) onCatalogueChanged();
    analysis.follow();
    librarySync.libraryChanged();
    return true;
}

void AppServices::changeMixSettings(const MixSettings& settings) {
    // The tempo's course is fixed when a player starts: a new one takes it,
    // at the next start while playing, as a changed queue does.
    const bool tempoChanged = settings.tempoFollows != mix.get().tempoFollows;
    if (juce::String error; !mix.set(settings, error)) juce::Logger::writeToLog(error);
    if (tempoChanged && playback.isPlaying())
        rebuildPending = true;
    else if (tempoChanged)
        libraryPlayback.rebuildInBackground();
    writeMixSettings(*properties.getUserSettings(), mix.get());
    librarySync.settingsChanged();
}

bool AppServices::startPlayback(juce::String& error) {
    if (rebuildPending) {
        libraryPlayback.rebuildInBackground();
        rebuildPending = false;
    }
    return playback.start(error);
}

bool AppServices::rebuildAndStart(juce::String& error) {
    if (onCatalogueChanged) onCatalogueChanged();
    if (juce::String rebuildError; !libraryPlayback.rebuild(rebuildError)) juce::Logger::writeToLog(rebuildError);
    return playback.start(error);
}

}  // namespace quorvel
