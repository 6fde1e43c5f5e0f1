// What the window's buttons, keys and views ask for.
#include "catalogue/AudioFileList.h"
#include "catalogue/Seed.h"
#include "controller/MainComponent.h"
#include "settings/MixSettingsStore.h"
#include "ui/theme/Zh.h"

namespace quorvel {

void MainComponent::loadSettingsFromProps() {
    const MixSettings settings = readMixSettings(*userSettings);
    engine->setMixSettings(settings);
    settingsPanel.loadFrom(settings);
}

void MainComponent::saveSettingsToProps() { writeMixSettings(*userSettings, engine->mixSettings); }

void MainComponent::onSettingsChanged(const MixSettings& settings) {
    engine->setMixSettings(settings);
    saveSettingsToProps();
    markSettingsChanged();
}

void MainComponent::onPlayPause() {
    if (engine->isPlaying()) {
        engine->pausePlayback();
        playButton.setButtonText(zh("播放"));
    } else {
        if (rebuildPending) {
            engine->rebuildPlayerInBackground();
            rebuildPending = false;
        }
        if ((!engine->hasPlayer() && !engine->isRebuilding()) || engine->tracks.empty()) {
            showMessage(zh("队列是空的：先点“添加歌曲”或“导入种子”"));
            return;
        }
        engine->startPlayback();
        if (!engine->isPlaying()) {
            showMessage(zh("没有可播放的歌曲：队列里的歌曲文件都找不到或无法读取"));
            return;
        }
        playButton.setButtonText(zh("暂停"));
    }
    message.clear();
    updateStatusLine();
}

void MainComponent::onAddFiles() {
    fileChooser = std::make_unique<juce::FileChooser>(
        zh("选择音频文件"), juce::File::getSpecialLocation(juce::File::userMusicDirectory), audioFilePatterns);
    fileChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                                 juce::FileBrowserComponent::canSelectMultipleItems,
                             [this](const juce::FileChooser& chooser) {
                                 juce::StringArray paths;
                                 for (const juce::File& f : chooser.getResults()) paths.add(f.getFullPathName());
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
    engine->saveLibrary(EngineAdapter::defaultLibraryFile());
    refreshViewsOfCatalogue();
    // The seed replaces what plays, also while playing.
    engine->rebuildPlayerInBackground();
    playButton.setButtonText(zh("播放"));
    markLibraryChanged();
    showMessage(zh("种子已导入：") + juce::String(count) + zh(" 首（126.00/6A、125.00/6A）"));
}

void MainComponent::onTrackSelected(int row) {
    selectedTrack = row;
    const bool valid = row >= 0 && static_cast<size_t>(row) < engine->tracks.size();
    settingsPanel.setSelectedTrack(row, valid ? &engine->tracks[static_cast<size_t>(row)] : nullptr);
}

void MainComponent::onRemoveSelected() {
    const int row = selectedTrack;
    if (row < 0 || static_cast<size_t>(row) >= engine->tracks.size()) return;
    if (juce::String error; !engine->removeTrack(row, error)) {
        showMessage(zh("移除失败：") + error);
        return;
    }
    catalogueChanged();
    markLibraryChanged();
    // The selection moves to the track that took the removed one's place.
    queue.setSelectedRow(juce::jmin(row, static_cast<int>(engine->tracks.size()) - 1));
}

void MainComponent::onMoveTrack(int from, int to) {
    if (juce::String error; !engine->moveTrack(from, to, error)) {
        showMessage(zh("移动失败：") + error);
        return;
    }
    catalogueChanged();
    markLibraryChanged();
    queue.setSelectedRow(to);
}

void MainComponent::onApplyCalibration(int row, double firstBeatOffsetSec, double bpmScale, double nudgeMs,
                                       int downbeatBeat) {
    if (juce::String error;
        !engine->applyCalibration(row, firstBeatOffsetSec, bpmScale, nudgeMs, downbeatBeat, error)) {
        showMessage(zh("校准没有应用：") + error);
        return;
    }
    refreshViewsOfCatalogue();
    playButton.setButtonText(zh("播放"));
    markLibraryChanged();
    showMessage(zh("校准已应用并重建 player"));
}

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
    queue.refresh();
    analysis.follow();
    decksStale = true;
    updateDecks();
    onTrackSelected(selectedTrack);
}

}  // namespace quorvel
