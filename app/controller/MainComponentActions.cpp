// What the window's buttons, keys and views ask for.
#include <unordered_map>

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
        // A player still being rebuilt counts as present, so a press during a rebuild goes on to
        // startPlayback() instead of reporting an empty queue.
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
    // Reached only after a pause or a start that worked; the early returns above leave their
    // message standing.
    message.clear();
    updateStatusLine();
}

void MainComponent::onAddFiles() {
    // Kept in a member because launchAsync() returns at once, and the dialog needs its chooser
    // alive until the user has answered.
    fileChooser = std::make_unique<juce::FileChooser>(
        zh("选择音频文件"), juce::File::getSpecialLocation(juce::File::userMusicDirectory), audioFilePatterns);
    fileChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                                 juce::FileBrowserComponent::canSelectMultipleItems,
                             [this](const juce::FileChooser& chooser) {
                                 juce::StringArray paths;
                                 for (const juce::File& f : chooser.getResults()) paths.add(f.getFullPathName());
                                 // A cancelled dialog gives no results, and nothing is imported.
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
    // Rows set by followSelection() and refreshQueueView() come back through here; taken as
    // clicks, they would replace the selected track with whatever row the list was trimmed to.
    if (followingSelection) return;
    // Only a real row gives Delete back to the queue; a cleared selection leaves the flag as it
    // is.
    if (row >= 0) libraryUsedLast = false;
    const auto& entries = services.queue.entries();
    const bool valid = row >= 0 && static_cast<size_t>(row) < entries.size();
    selectedIdentity = valid ? entries[static_cast<size_t>(row)].id : std::string();
    selectedRowFoundAt = valid ? row : -1;
    settingsPanel.setSelectedTrack(trackOf(selectedIdentity));
    // The identity is read back from the panel, so the panel must have been given its track first.
    deckFeed.selectionChanged(settingsPanel.getSelectedTrackIdentity());
}

void MainComponent::onLibraryTrackSelected(const std::string& id) {
    if (id.empty()) return;
    libraryUsedLast = true;
    selectedIdentity = id;
    // The remembered row belonged to the previous selection; -1 makes selectedRow() search the
    // queue for the new one, which may not be in it.
    selectedRowFoundAt = -1;
    followSelection();
}

void MainComponent::onDeleteFromLibrary(const std::vector<std::string>& ids) {
    if (juce::String error; !services.removeFromLibrary(ids, error)) showMessage(zh("删除失败：") + error);
}

const TrackMeta* MainComponent::trackOf(const std::string& identity) const {
    const int row = catalogueRowOf(identity);
    // The pointer leads into the catalogue's vector, so use it at once and do not keep it across a
    // change of the tracks.
    return row < 0 ? nullptr : &tracks()[static_cast<size_t>(row)];
}

int MainComponent::catalogueRowOf(const std::string& identity) const {
    // An empty identity ends the loop before its first step, so "nothing selected" never matches a
    // track.
    for (size_t i = 0; i < tracks().size() && !identity.empty(); ++i)
        if (tracks()[i].identity() == identity) return static_cast<int>(i);
    return -1;
}

int MainComponent::selectedRow() const {
    if (selectedIdentity.empty()) return -1;
    const auto& entries = services.queue.entries();
    const auto at = static_cast<size_t>(selectedRowFoundAt);
    // The remembered row is tried first and trusted only while it still holds the selected id. The
    // sign test must stay in front: -1 cast to size_t is a huge index.
    if (selectedRowFoundAt >= 0 && at < entries.size() && entries[at].id == selectedIdentity) return selectedRowFoundAt;
    selectedRowFoundAt = -1;
    // The search runs to the end, so the last match counts: for an id in rows 2 and 5 it gives 5,
    // though a remembered row 2 would have been returned above.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].id == selectedIdentity) selectedRowFoundAt = static_cast<int>(i);
    return selectedRowFoundAt;
}

void MainComponent::followSelection() {
    const int row = selectedRow();
    // The selection is dropped only when the track is in neither the queue nor the catalogue. A
    // library track that is not queued stays selected, with no row highlighted.
    if (row < 0 && trackOf(selectedIdentity) == nullptr) selectedIdentity.clear();
    if (queue.getSelectedRow() != row) {
        followingSelection = true;
        queue.setSelectedRow(row);
        followingSelection = false;
    }
    settingsPanel.setSelectedTrack(trackOf(selectedIdentity));
    deckFeed.selectionChanged(settingsPanel.getSelectedTrackIdentity());
}

void MainComponent::onRemoveSelected() {
    const int row = selectedRow();
    if (row < 0) return;
    // With row 3 being heard, rows 0 to 3 are refused and row 4 is the first that can go.
    if (row <= services.queue.heardPos()) {
        showMessage(zh("已播放和正在播放的曲目留在队列里"));
        return;
    }
    // The size is read after the removal: taking row 2 of three entries leaves two, and the
    // selection lands on row 1. followingSelection is not set for it, so the list's echo makes
    // that entry the selected track.
    services.libraryPlayback.remove(row);
    // The selection moves to the entry that took the removed one's place.
    queue.setSelectedRow(juce::jmin(row, services.queue.size() - 1));
}

void MainComponent::onMoveTrack(int from, int to) {
    // Both ends must lie after the entry being heard, so nothing is moved in front of it either.
    if (from <= services.queue.heardPos() || to <= services.queue.heardPos()) {
        showMessage(zh("只能移动还没播放的曲目"));
        return;
    }
    services.libraryPlayback.move(from, to);
    queue.setSelectedRow(to);
}

void MainComponent::onApplyCalibration(const std::string& track, double firstBeatOffsetSec, double bpmScale,
                                       double nudgeMs, int downbeatBeat) {
    const int row = catalogueRowOf(track);
    if (row < 0) {
        // The track went away after the panel showed it; this brings the panel and the deck feed
        // up to date.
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
    library.setTracks(tracks());
    refreshQueueView();
    // Set before updateDecks(), so that it sees the decks marked as out of date.
    decksStale = true;
    updateDecks();
    followSelection();
}

void MainComponent::refreshQueueView() {
    // Built once to spare a catalogue search for each row. Its pointers hold only during this
    // call, and emplace() keeps the first of equal identities, the same one catalogueRowOf()
    // finds.
    std::unordered_map<std::string, const TrackMeta*> byId;
    for (const TrackMeta& t : tracks()) byId.emplace(t.identity(), &t);
    const auto& entries = services.queue.entries();
    const int heard = services.queue.heardPos();
    std::vector<QueueComponent::Row> rows;
    rows.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto found = byId.find(entries[i].id);
        QueueComponent::Row row;
        row.id = entries[i].id;
        if (found != byId.end()) {
            const TrackMeta& t = *found->second;
            row.title = t.title;
            row.missing = t.missing;
            row.measured = t.measured;
            row.bpm = t.bpm;
            row.camelot = t.camelot;
        } else {
            // Gone from the library since it was heard.
            row.title = juce::File(juce::String::fromUTF8(entries[i].id.c_str())).getFileName().toStdString();
            row.missing = true;
        }
        // With heard at 3, rows 0 to 2 are played, 3 is current, and only auto-DJ entries from 4
        // on show a pick reason.
        row.played = static_cast<int>(i) < heard;
        if (entries[i].autoDj && static_cast<int>(i) > heard)
            row.pickReason = services.libraryPlayback.pickReason(static_cast<int>(i));
        rows.push_back(std::move(row));
    }
    // The list trims a selection past its new end; the selection is the
    // track's, set again after.
    followingSelection = true;
    queue.setRows(std::move(rows));
    // No row is marked while playback has no current track, even though the queue still has a
    // heard position.
    queue.setCurrentRow(services.playback.getState().currentId.isNotEmpty() ? heard : -1);
    followingSelection = false;
}

}  // namespace quorvel
