#include "controller/LibraryPlayback.h"

#include <algorithm>

#include "controller/PlayableTracks.h"
#include "ui/theme/Zh.h"

namespace quorvel {

namespace {

juce::String term(double value) { return juce::String(juce::roundToInt(value)); }

}  // namespace

LibraryPlayback::LibraryPlayback(Catalogue& catalogue_, PlayQueue& queue_, MixPlayback& playback_)
    : catalogue(catalogue_), queue(queue_), playback(playback_) {
    playback.onUndecodable = [this](const std::vector<std::string>& ids) {
        catalogue.markMissing(ids);
        if (onRowsChanged) onRowsChanged();
    };
}

LibraryPlayback::~LibraryPlayback() { playback.onUndecodable = nullptr; }

MixLineup LibraryPlayback::lineup() {
    MixLineup made;
    made.tracks = playableTracks(catalogue.tracks());
    std::set<std::string> playable;
    for (const PlayableTrack& t : made.tracks) playable.insert(t.id);

    // What cannot be played is no use coming; the history keeps it.
    bool changed = false;
    for (const PlayQueue::Entry& e : queue.coming())
        if (playable.count(e.id) == 0) changed = queue.removeTrack(e.id) || changed;
    // A queue with nothing left to hear plays the library in its order, as
    // a first start with no queue file does.
    const int heard = queue.heardPos();
    // A mix heard to its end does not begin again with its last track.
    const bool heardPlayable =
        heard >= 0 && !playback.isFinished() && playable.count(queue.entries()[static_cast<size_t>(heard)].id) > 0;
    if (queue.coming().empty() && !heardPlayable) {
        std::vector<std::string> all;
        for (const PlayableTrack& t : made.tracks) all.push_back(t.id);
        changed = queue.append(all) || changed;
    }
    // The mix resumes at the track heard last, from its start.
    base = heardPlayable ? heard : heard + 1;
    for (int pos = base; pos < queue.size(); ++pos) made.queue.push_back(queue.entries()[static_cast<size_t>(pos)].id);
    givenToPlayer = std::move(playable);
    picks.clear();
    if (changed) queueChanged();
    return made;
}

bool LibraryPlayback::rebuild(juce::String& error) { return playback.rebuild(lineup(), error); }

void LibraryPlayback::rebuildInBackground() { playback.rebuildInBackground(lineup()); }

void LibraryPlayback::tracksImported(const std::vector<std::string>& queued, QueueAt where) {
    // Only the new ones are made playable: a record's text is not cheap, and
    // the library may hold thousands.
    std::vector<TrackMeta> added;
    for (const TrackMeta& t : catalogue.tracks())
        if (givenToPlayer.count(t.id) == 0) added.push_back(t);
    std::vector<PlayableTrack> fresh = playableTracks(added);
    for (const PlayableTrack& t : fresh) givenToPlayer.insert(t.id);
    playback.addTracks(std::move(fresh));
    const auto before = queue.coming();
    if (where == QueueAt::next)
        queue.playNext(queued);
    else
        queue.append(queued);
    queueEdited(before);
}

void LibraryPlayback::trackRemoved(const std::string& id) {
    const auto before = queue.coming();
    queue.removeTrack(id);
    playback.withdrawTrack(id);
    givenToPlayer.erase(id);
    queueEdited(before);
}

void LibraryPlayback::append(const std::vector<std::string>& ids) {
    const auto before = queue.coming();
    if (queue.append(ids)) queueEdited(before);
}

void LibraryPlayback::playNext(const std::vector<std::string>& ids) {
    const auto before = queue.coming();
    if (queue.playNext(ids)) queueEdited(before);
}

void LibraryPlayback::insert(int pos, const std::vector<std::string>& ids) {
    const auto before = queue.coming();
    if (queue.insert(pos, ids)) queueEdited(before);
}

void LibraryPlayback::remove(int pos) {
    const auto before = queue.coming();
    if (queue.remove(pos)) queueEdited(before);
}

void LibraryPlayback::move(int from, int to) {
    const auto before = queue.coming();
    if (queue.move(from, to)) queueEdited(before);
}

std::vector<std::string> LibraryPlayback::comingForPlayer(const std::vector<PlayQueue::Entry>& before) const {
    // A pick stays while everything before it is as it was; after the
    // first change the player picks anew, so a track the user adds takes
    // the place of a pick, and a pick taken out is not picked again soon.
    const std::vector<PlayQueue::Entry> now = queue.coming();
    size_t same = 0;
    while (same < now.size() && same < before.size() && now[same] == before[same]) ++same;
    std::vector<std::string> ids;
    for (size_t i = 0; i < now.size(); ++i)
        if (!now[i].autoDj || i < same) ids.push_back(now[i].id);
    return ids;
}

void LibraryPlayback::queueEdited(const std::vector<PlayQueue::Entry>& before) {
    const MixPlayback::Queue now = playback.queueNow();
    const std::vector<std::string> wanted = comingForPlayer(before);
    juce::String refused;
    if (!now.started || playback.isRebuilding() || !playback.setComing(wanted, refused)) {
        // Before the start the queue is the player's to be built; an edit
        // then costs a rebuild, which decodes nothing. A start waiting for
        // a rebuild waits for this one instead.
        if (refused.isNotEmpty()) juce::Logger::writeToLog(refused);
        const bool starting = playback.isPlaying();
        rebuildInBackground();
        if (juce::String error; starting && !playback.start(error)) juce::Logger::writeToLog(error);
        queueChanged();
        return;
    }
    follow();
    // The track being mixed in stays where it is; say so when the user's
    // order could not be kept before it.
    std::vector<std::string> kept;
    for (const PlayQueue::Entry& e : queue.coming()) kept.push_back(e.id);
    kept.resize(std::min(kept.size(), wanted.size()));
    if (kept != wanted && onNotice) onNotice(zh("正在混入的曲目无法更改，其余已按新顺序排列"));
    queueChanged();
}

void LibraryPlayback::follow() {
    MixPlayback::Queue now = playback.queueNow();
    if (!now.started || now.ids.empty()) return;
    std::vector<PlayQueue::Entry> entries(queue.entries().begin(),
                                          queue.entries().begin() + std::min(base, queue.size()));
    std::vector<bool> isPick(now.ids.size(), false);
    for (const MixPlayback::Pick& p : now.picks)
        if (p.queuePos >= 0 && static_cast<size_t>(p.queuePos) < isPick.size())
            isPick[static_cast<size_t>(p.queuePos)] = true;
    for (size_t i = 0; i < now.ids.size(); ++i) entries.push_back({now.ids[i], isPick[i]});
    picks = std::move(now.picks);
    if (queue.replace(std::move(entries), base + std::max(now.heardPos, 0))) queueChanged();
}

void LibraryPlayback::queueChanged() {
    if (juce::String error; !queue.save(error)) juce::Logger::writeToLog(error);
    if (onQueueChanged) onQueueChanged();
}

juce::String LibraryPlayback::pickReason(int pos) const {
    for (const MixPlayback::Pick& p : picks) {
        if (p.queuePos != pos - base) continue;
        juce::String reason =
            zh("调性 ") + term(p.harmony) + zh(" · 速度 ") + term(p.tempo) + zh(" · 能量 ") + term(p.energy);
        if (p.artistPenalty < 0.0) reason += zh(" · 同艺人 ") + term(p.artistPenalty);
        return reason + zh(" · 共 ") + term(p.total);
    }
    return {};
}

}  // namespace quorvel
