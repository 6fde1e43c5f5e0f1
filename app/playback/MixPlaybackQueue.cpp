// The queue of the player there: read, changed during the mix, and tracks
// joining or leaving the library without a new player.
#include <algorithm>

#include "playback/MixPlayback.h"

namespace quorvel {

// Caller holds engineMutex, as addTracks and rebuildNow do. An id already in the table is passed
// over, so adding a track twice leaves the first entry as it was.
void MixPlayback::addToPlayer(PlayableTrack t) {
    if (player == nullptr || engineIndexById.count(t.id) > 0) return;
    // A length of zero or less goes to the player as 1 frame.
    const int index = kelvo_add_track_without_audio(player, t.id.c_str(), juce::jmax(1, t.frames), t.recordJson.c_str(),
                                                    t.bpm, t.firstBeatSec, t.startBeat);
    if (index < 0) return;
    // The table only grows here: with 3 entries, index 5 makes it 6, and slots 3 and 4 hold
    // default tracks whose empty id needReady counts as ready.
    tracksByEngineIndex.resize(std::max(tracksByEngineIndex.size(), static_cast<size_t>(index) + 1));
    // The id is copied as the key before the next line moves the track away.
    engineIndexById[t.id] = static_cast<size_t>(index);
    tracksByEngineIndex[static_cast<size_t>(index)] = std::move(t);
}

// Keeps the order and any repeats of the ids; unknown ids drop out, so the result can be shorter
// than the input.
std::vector<int> MixPlayback::engineIndicesOf(const std::vector<std::string>& ids) const {
    std::vector<int> indices;
    for (const std::string& id : ids)
        if (const auto found = engineIndexById.find(id); found != engineIndexById.end())
            indices.push_back(static_cast<int>(found->second));
    return indices;
}

std::vector<int> MixPlayback::playerQueue() const {
    // The first call asks only for the length, the second fills the list. Callers hold engineMutex
    // across both, so the queue cannot change in between.
    const int length = player == nullptr ? 0 : kelvo_queue(player, nullptr, 0);
    std::vector<int> indices(static_cast<size_t>(std::max(length, 0)));
    if (length > 0) kelvo_queue(player, indices.data(), length);
    return indices;
}

// The position at the frame being heard, which trails the frame last rendered; -1 before the mix
// starts or when the state cannot be read.
int MixPlayback::heardQueuePos() const {
    if (player == nullptr || !mixStarted) return -1;
    char buffer[stateBufferBytes];
    const int length = kelvo_state_json_at(player, heardFrameAt(ring.readTotal()), buffer, stateBufferBytes);
    PlaybackState state;
    if (length <= 0 || !PlaybackState::parse(juce::String::fromUTF8(buffer, length), state)) return -1;
    return state.queuePos;
}

MixPlayback::Queue MixPlayback::queueNow() const {
    Queue q;
    const std::lock_guard<std::mutex> lock(engineMutex);
    const std::vector<int> indices = playerQueue();
    if (indices.empty()) return q;
    for (int index : indices) q.ids.push_back(idOfEngineIndex(index));

    const int pickCount = kelvo_auto_dj_picks(player, 0, nullptr, 0);
    std::vector<KelvoAutoDjPick> picks(static_cast<size_t>(std::max(pickCount, 0)));
    const int got = picks.empty() ? 0 : kelvo_auto_dj_picks(player, 0, picks.data(), pickCount);
    // Bounded by the size of picks, whatever the second call returns; a negative result copies
    // nothing.
    for (int i = 0; i < std::min(got, pickCount); ++i) {
        const KelvoAutoDjPick& p = picks[static_cast<size_t>(i)];
        q.picks.push_back({p.queue_pos, p.harmony, p.tempo, p.energy, p.artist_penalty, p.total});
    }
    q.started = mixStarted;
    q.heardPos = heardQueuePos();
    return q;
}

bool MixPlayback::setComing(const std::vector<std::string>& coming, juce::String& error) {
    {
        // A rebuild replaces the player, and a change made to the old one would go with it.
        const std::lock_guard<std::mutex> lock(rebuildMutex);
        if (rebuildsDone < rebuildsWanted) {
            error = "a new player is being built";
            return false;
        }
    }
    const std::lock_guard<std::mutex> lock(engineMutex);
    if (player == nullptr || kelvo_finished(player) == 1) {
        error = "no mix to change";
        return false;
    }
    std::vector<int> wanted = engineIndicesOf(coming);
    const int heard = heardQueuePos();
    const auto set = [&](const std::vector<int>& indices) {
        return kelvo_set_coming(player, indices.empty() ? nullptr : indices.data(), static_cast<int>(indices.size()));
    };
    int from = set(wanted);
    if (from < 0) {
        error = "the player refused the queue";
        return false;
    }
    // The listener lags the render: tracks between the one heard and the new
    // list are already being mixed in. Each is heard once, where it is.
    if (mixStarted && from > heard + 1) {
        // With heard at 2 and the new list starting at 5, positions 3 and 4 are already in the
        // mix: one entry for each is taken out of wanted, and the shorter list is set again.
        const std::vector<int> queue = playerQueue();
        for (int pos = std::max(heard + 1, 0); pos < from && pos < static_cast<int>(queue.size()); ++pos)
            if (const auto it = std::find(wanted.begin(), wanted.end(), queue[static_cast<size_t>(pos)]);
                it != wanted.end())
                wanted.erase(it);
        from = set(wanted);
    }
    // beginPlayback refuses to start when this count is 0, so it follows each queue change.
    queued = kelvo_queue(player, nullptr, 0);
    followPlayerNeeds();
    return from >= 0;
}

void MixPlayback::addTracks(std::vector<PlayableTrack> tracks) {
    const std::lock_guard<std::mutex> lock(engineMutex);
    for (PlayableTrack& t : tracks) addToPlayer(std::move(t));
}

// An unknown id changes nothing. followPlayerNeeds comes last, so that it sees what the player
// names without this track.
void MixPlayback::withdrawTrack(const std::string& id) {
    const std::lock_guard<std::mutex> lock(engineMutex);
    const auto found = engineIndexById.find(id);
    if (player == nullptr || found == engineIndexById.end()) return;
    kelvo_withdraw_track(player, static_cast<int>(found->second));
    queued = kelvo_queue(player, nullptr, 0);
    followPlayerNeeds();
}

}  // namespace quorvel
