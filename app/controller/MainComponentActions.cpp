// What the window's buttons, keys and views ask for.
#include "catalogue/AudioFileList.h"
#include "controller/MainComponent.h"
#include "ui/theme/Zh.h"

namespace quorvel {

void MainComponent::onSettingsChanged(const MixSettings& settings) { services.changeMixSettings(settings); }

void MainComponent::onPlayPause() {
    MixPlayback& playback = services.playback;
    if (playback.isPlaying()) {
        services.pausePlayback();
        playButton.setButtonText(zh("播放"));
    } else {
        if ((!playback.hasPlayer() && !playback.isRebuilding()) || tracks().empty()) {
            showMessage(zh("队列是空的：先点“添加歌曲”或“导入种子”"));
            return;
        }
        if (juce::String error; !services.startPlayback(error)) {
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

void MainComponent::onImportSeed() {
    const int count = services.importSeed();
    if (count <= 0) {
        showMessage(zh("种子导入失败：在音乐文件夹里没找到两首测试歌"));
        return;
    }
    playButton.setButtonText(zh("播放"));
    showMessage(zh("种子已导入：") + juce::String(count) + zh(" 首（126.00/6A、125.00/6A）"));
}

void MainComponent::onTrackSelected(int row) {
    if (followingSelection) return;
    const bool valid = row >= 0 && static_cast<size_t>(row) < tracks().size();
    selectedIdentity = valid ? tracks()[static_cast<size_t>(row)].identity() : std::string();
    selectedRowFoundAt = valid ? row : -1;
    settingsPanel.setSelectedTrack(valid ? &tracks()[static_cast<size_t>(row)] : nullptr);
}

int MainComponent::rowOfTrack(const std::string& identity) const {
    for (size_t i = 0; i < tracks().size() && !identity.empty(); ++i)
        if (tracks()[i].identity() == identity) return static_cast<int>(i);
    return -1;
}

int MainComponent::selectedRow() const {
    if (selectedIdentity.empty()) return -1;
    const std::vector<TrackMeta>& rows = tracks();
    const auto at = static_cast<size_t>(selectedRowFoundAt);
    if (selectedRowFoundAt >= 0 && at < rows.size() && rows[at].identity() == selectedIdentity)
        return selectedRowFoundAt;
    selectedRowFoundAt = rowOfTrack(selectedIdentity);
    return selectedRowFoundAt;
}

void MainComponent::followSelection() {
    const int row = selectedRow();
    if (row < 0) selectedIdentity.clear();
    if (queue.getSelectedRow() != row) {
        followingSelection = true;
        queue.setSelectedRow(row);
        followingSelection = false;
    }
    settingsPanel.setSelectedTrack(row >= 0 ? &tracks()[static_cast<size_t>(row)] : nullptr);
}

void MainComponent::onRemoveSelected() {
    const int row = selectedRow();
    if (row < 0) return;
    if (juce::String error; !services.removeTrack(row, error)) {
        showMessage(zh("移除失败：") + error);
        return;
    }
    // The selection moves to the track that took the removed one's place.
    queue.setSelectedRow(juce::jmin(row, static_cast<int>(tracks().size()) - 1));
}

void MainComponent::onMoveTrack(int from, int to) {
    if (juce::String error; !services.moveTrack(from, to, error)) {
        showMessage(zh("移动失败：") + error);
        return;
    }
    queue.setSelectedRow(to);
}

void MainComponent::onApplyCalibration(const std::string& track, double firstBeatOffsetSec, double bpmScale,
                                       double nudgeMs, int downbeatBeat) {
    const int row = rowOfTrack(track);
    if (row < 0) {
        followSelection();
        return;
    }
    if (juce::String error;
        !services.applyCalibration(row, firstBeatOffsetSec, bpmScale, nudgeMs, downbeatBeat, error)) {
        showMessage(zh("校准没有应用：") + error);
        return;
    }
    playButton.setButtonText(zh("播放"));
    showMessage(zh("校准已应用并重建 player"));
}

void MainComponent::refreshViewsOfCatalogue() {
    // The list trims a selection past its new end; the selection is the
    // track's, set again below.
    std::vector<QueueComponent::Row> rows;
    for (const TrackMeta& t : tracks()) rows.push_back({t.id, t.title, t.missing, t.measured, t.bpm, t.camelot});
    followingSelection = true;
    queue.setRows(std::move(rows));
    followingSelection = false;
    decksStale = true;
    updateDecks();
    followSelection();
}

}  // namespace quorvel
