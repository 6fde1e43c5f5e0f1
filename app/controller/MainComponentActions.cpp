// What the window's buttons, keys and views ask for.
#include "catalogue/AudioFileList.h"
#include "catalogue/Seed.h"
#include "controller/MainComponent.h"
#include "settings/MixSettingsStore.h"
#include "ui/theme/Zh.h"

namespace quorvel {

void MainComponent::loadSettingsFromProps() {
    const MixSettings settings = readMixSettings(*userSettings);
    if (juce::String error; !engine->setMixSettings(settings, error)) juce::Logger::writeToLog(error);
    settingsPanel.loadFrom(settings);
}

// Writes the engine's settings, not the panel's, so the file holds what the engine works with
// after setMixSettings.
void MainComponent::saveSettingsToProps() { writeMixSettings(*userSettings, engine->mixSettings); }

void MainComponent::onSettingsChanged(const MixSettings& settings) {
    // The tempo's course is fixed when a player starts: a new one takes it,
    // at the next start while playing, as a changed queue does.
    const bool tempoChanged = settings.tempoFollows != engine->mixSettings.tempoFollows;
    // Only after the comparison above, which needs the engine's previous value.
    if (juce::String error; !engine->setMixSettings(settings, error)) juce::Logger::writeToLog(error);
    // A rebuild put off here is picked up by onPlayPause at the next start; when paused it can
    // begin at once.
    if (tempoChanged && engine->isPlaying())
        rebuildPending = true;
    else if (tempoChanged)
        engine->rebuildPlayerInBackground();
    saveSettingsToProps();
    librarySync.settingsChanged();
}

void MainComponent::onPlayPause() {
    if (engine->isPlaying()) {
        engine->pausePlayback();
        playButton.setButtonText(zh("播放"));
    } else {
        // Before the player check below, so that a start takes in the changes put off during
        // playback.
        if (rebuildPending) {
            engine->rebuildPlayerInBackground();
            rebuildPending = false;
        }
        // A player still being built counts as present. The catalogue is checked as well, since a
        // player may be left over from tracks that have since been removed.
        if ((!engine->hasPlayer() && !engine->isRebuilding()) || engine->tracks.empty()) {
            showMessage(zh("队列是空的：先点“添加歌曲”或“导入种子”"));
            return;
        }
        // On failure the button keeps its play caption, because nothing has started.
        if (juce::String error; !engine->startPlayback(error)) {
            showMessage(zh("没有可播放的歌曲：队列里的歌曲文件都找不到或无法读取"));
            return;
        }
        playButton.setButtonText(zh("暂停"));
    }
    message.clear();
    updateStatusLine();
}

void MainComponent::onAddFiles() {
    // Kept in a member because launchAsync returns at once and the chooser must live until the
    // dialog closes.
    fileChooser = std::make_unique<juce::FileChooser>(
        zh("选择音频文件"), juce::File::getSpecialLocation(juce::File::userMusicDirectory), audioFilePatterns);
    fileChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                                 juce::FileBrowserComponent::canSelectMultipleItems,
                             [this](const juce::FileChooser& chooser) {
                                 juce::StringArray paths;
                                 for (const juce::File& f : chooser.getResults()) paths.add(f.getFullPathName());
                                 // A cancelled dialog gives no results and so starts no import.
                                 if (!paths.isEmpty()) addPaths(paths);
                             });
}

void MainComponent::addPaths(const juce::StringArray& paths) {
    importer.add(paths);
    updateBusyBar();
}

void MainComponent::onImportSeed() {
    const int count = importSeedFromFolders(*engine, seedFolders());
    if (count <= 0) {
        showMessage(zh("种子导入失败：在音乐文件夹里没找到两首测试歌"));
        return;
    }
    if (juce::String error; !engine->saveLibrary(EngineAdapter::defaultLibraryFile(), error))
        juce::Logger::writeToLog(error);
    // Not catalogueChanged, which would put the rebuild off while a track plays.
    refreshViewsOfCatalogue();
    // The seed replaces what plays, also while playing.
    engine->rebuildPlayerInBackground();
    playButton.setButtonText(zh("播放"));
    librarySync.libraryChanged();
    showMessage(zh("种子已导入：") + juce::String(count) + zh(" 首（126.00/6A、125.00/6A）"));
}

// Stores the track's identity; the row is only a hint for selectedRow. Any row outside the
// catalogue, -1 included, clears the selection. Changes made under followingSelection are ignored,
// so a row set by the program cannot replace the user's choice.
void MainComponent::onTrackSelected(int row) {
    if (followingSelection) return;
    const bool valid = row >= 0 && static_cast<size_t>(row) < engine->tracks.size();
    selectedIdentity = valid ? engine->tracks[static_cast<size_t>(row)].identity() : std::string();
    selectedRowFoundAt = valid ? row : -1;
    settingsPanel.setSelectedTrack(valid ? &engine->tracks[static_cast<size_t>(row)] : nullptr);
}

// An empty identity ends the loop at once and gives -1. If two tracks share an identity, the first
// one is found.
int MainComponent::rowOfTrack(const std::string& identity) const {
    for (size_t i = 0; i < engine->tracks.size() && !identity.empty(); ++i)
        if (engine->tracks[i].identity() == identity) return static_cast<int>(i);
    return -1;
}

// Tries the remembered row before searching. With the selection at row 3 and a track above it
// removed, row 3 holds another identity, so the search finds row 2 and remembers it. The hint is
// mutable so that this const method can correct it.
int MainComponent::selectedRow() const {
    if (selectedIdentity.empty()) return -1;
    const std::vector<TrackMeta>& tracks = engine->tracks;
    const auto at = static_cast<size_t>(selectedRowFoundAt);
    if (selectedRowFoundAt >= 0 && at < tracks.size() && tracks[at].identity() == selectedIdentity)
        return selectedRowFoundAt;
    selectedRowFoundAt = rowOfTrack(selectedIdentity);
    return selectedRowFoundAt;
}

void MainComponent::followSelection() {
    const int row = selectedRow();
    // The track has left the catalogue, so its identity is dropped too and cannot select it again
    // should it return.
    if (row < 0) selectedIdentity.clear();
    if (queue.getSelectedRow() != row) {
        followingSelection = true;
        queue.setSelectedRow(row);
        followingSelection = false;
    }
    // Passed on even when the row is unchanged, because the track's own data may have changed.
    settingsPanel.setSelectedTrack(row >= 0 ? &engine->tracks[static_cast<size_t>(row)] : nullptr);
}

void MainComponent::onRemoveSelected() {
    const int row = selectedRow();
    if (row < 0) return;
    if (juce::String error; !engine->removeTrack(row, error)) {
        showMessage(zh("移除失败：") + error);
        return;
    }
    // This drops the selection, since the removed track is gone, so the new row is chosen only
    // afterwards. Removing the last of five rows gives min(4, 3) = 3; removing the only track
    // gives -1, no selection.
    catalogueChanged();
    librarySync.libraryChanged();
    // The selection moves to the track that took the removed one's place.
    queue.setSelectedRow(juce::jmin(row, static_cast<int>(engine->tracks.size()) - 1));
}

void MainComponent::onMoveTrack(int from, int to) {
    if (juce::String error; !engine->moveTrack(from, to, error)) {
        showMessage(zh("移动失败：") + error);
        return;
    }
    catalogueChanged();
    librarySync.libraryChanged();
    // Selects the moved track, whichever one was selected before; set after the refresh, which
    // restores the earlier selection.
    queue.setSelectedRow(to);
}

void MainComponent::onApplyCalibration(const std::string& track, double firstBeatOffsetSec, double bpmScale,
                                       double nudgeMs, int downbeatBeat) {
    // The panel names a track, not a row, because the catalogue may have been reordered since it
    // was shown.
    const int row = rowOfTrack(track);
    if (row < 0) {
        // The track is gone: the panel and the highlight are brought up to date, and nothing is
        // applied.
        followSelection();
        return;
    }
    if (juce::String error;
        !engine->applyCalibration(row, firstBeatOffsetSec, bpmScale, nudgeMs, downbeatBeat, error)) {
        showMessage(zh("校准没有应用：") + error);
        return;
    }
    // Only the views are refreshed: catalogueChanged would ask for a further rebuild.
    refreshViewsOfCatalogue();
    playButton.setButtonText(zh("播放"));
    librarySync.libraryChanged();
    showMessage(zh("校准已应用并重建 player"));
}

// The common end of an import, a saved analysis, a removal and a move. It does not save, so
// callers see to the library file first.
void MainComponent::catalogueChanged() {
    refreshViewsOfCatalogue();
    // Adding, removing and reordering never cut into what plays: the new
    // queue starts at the next start.
    if (engine->isPlaying())
        rebuildPending = true;
    else
        engine->rebuildPlayerInBackground();
}

void MainComponent::refreshViewsOfCatalogue() {
    // The list trims a selection past its new end; the selection is the
    // track's, set again below.
    followingSelection = true;
    // The flag covers only this call, so the user's later clicks still reach onTrackSelected.
    queue.refresh();
    followingSelection = false;
    analysis.follow();
    decksStale = true;
    updateDecks();
    // Last, once the list has its new rows, so that the row it sets exists there.
    followSelection();
}

}  // namespace quorvel
