// Audio on demand: the player names the tracks the mix
// reads now or next; the keeper decodes those ahead and the player is lent
// their audio, which it hands back once it no longer names them. The same
// block is the keeper's and the player's: a track's audio is in memory once.
#include <algorithm>

#include "playback/MixPlayback.h"

namespace quorvel {

namespace {

// The player's release function for audio it was lent: it held one
// reference to the keeper's block.
void releaseLent(void* context) { delete static_cast<AudioKeeper::Audio*>(context); }

bool contains(const std::vector<int>& list, int value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

const std::string& MixPlayback::idOfEngineIndex(int index) const {
    static const std::string none;
    return index >= 0 && static_cast<size_t>(index) < tracksByEngineIndex.size()
               ? tracksByEngineIndex[static_cast<size_t>(index)].id
               : none;
}

const PlayableTrack* MixPlayback::trackOfId(const std::string& id) const {
    const auto found = engineIndexById.find(id);
    return found == engineIndexById.end() ? nullptr : &tracksByEngineIndex[found->second];
}

void MixPlayback::lendAudio(int engineIndex, const AudioKeeper::Audio& audio) {
    if (player == nullptr || audio == nullptr || lentToPlayer.count(engineIndex) > 0) return;
    auto* reference = new AudioKeeper::Audio(audio);
    const int frames = static_cast<int>(audio->size() / 2);
    if (kelvo_supply_audio(player, engineIndex, audio->data(), frames, releaseLent, reference) == 1)
        lentToPlayer.insert(engineIndex);
    else
        delete reference;
}

void MixPlayback::followPlayerNeeds() {
    if (player == nullptr) return;
    int needed[maxNeeds];
    const int count = kelvo_needed_tracks(player, needed, maxNeeds);
    if (count < 0) return;
    std::vector<int> needs(needed, needed + std::min(count, maxNeeds));
    if (needs == playerNeeds) return;
    playerNeeds = std::move(needs);

    for (auto it = lentToPlayer.begin(); it != lentToPlayer.end();)
        it = !contains(playerNeeds, *it) && kelvo_release_audio(player, *it) == 1 ? lentToPlayer.erase(it)
                                                                                  : std::next(it);
    std::vector<std::string> wanted;
    for (int index : playerNeeds) wanted.push_back(idOfEngineIndex(index));
    keeper->want(wanted);
    for (int index : playerNeeds) lendAudio(index, keeper->audioOf(idOfEngineIndex(index)));
}

void MixPlayback::audioDecoded(const std::string& id, const AudioKeeper::Audio& audio) {
    if (audio == nullptr) {
        {
            const std::lock_guard<std::mutex> lock(undecodableMutex);
            undecodable.push_back(id);
        }
        triggerAsyncUpdate();
        return;
    }
    const std::lock_guard<std::mutex> lock(engineMutex);
    for (int index : playerNeeds)
        if (idOfEngineIndex(index) == id) lendAudio(index, audio);
}

bool MixPlayback::nextTrackDecoding() const {
    const std::lock_guard<std::mutex> lock(engineMutex);
    return !needReady(1);
}

bool MixPlayback::needReady(size_t n) const {
    if (player == nullptr || playerNeeds.size() <= n) return true;
    const int index = playerNeeds[n];
    const std::string& id = idOfEngineIndex(index);
    return lentToPlayer.count(index) > 0 || id.empty() || keeper->failed(id);
}

std::vector<std::string> MixPlayback::idsHoldingAudio() const {
    std::vector<std::string> ids = keeper->heldIds();
    const std::lock_guard<std::mutex> lock(engineMutex);
    for (int index : lentToPlayer) {
        const std::string& id = idOfEngineIndex(index);
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void MixPlayback::reportUndecodable() {
    std::vector<std::string> ids;
    {
        const std::lock_guard<std::mutex> lock(undecodableMutex);
        ids.swap(undecodable);
    }
    if (ids.empty()) return;
    // Nobody waits on this: the window hears of it as tracks marked missing.
    juce::Logger::writeToLog("cannot decode " + juce::String::fromUTF8(ids.front().c_str()));
    if (onUndecodable) onUndecodable(ids);
    // A track heard as silence to its end helps nobody: the mix moves on.
    const std::string heard = getState().currentId.toStdString();
    if (std::find(ids.begin(), ids.end(), heard) != ids.end()) requestSkip();
}

void MixPlayback::handleAsyncUpdate() { reportUndecodable(); }

}  // namespace quorvel
