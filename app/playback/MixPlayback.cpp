// The mix's transport, the user's requests and the state of the mix at the
// frame being heard.
#include "playback/MixPlayback.h"

#include <algorithm>

namespace quorvel {

namespace {

juce::File fileOfId(const std::string& id) {
    return id.empty() ? juce::File() : juce::File(juce::String::fromUTF8(id.c_str()));
}

}  // namespace

MixPlayback::MixPlayback(DecodeFile decode) {
    rbEngineVersion();
    keeper = std::make_unique<AudioKeeper>(
        [decode = std::move(decode)](const std::string& id, std::vector<float>& samples) {
            juce::String error;
            return decode(fileOfId(id), samples, error);
        },
        [this](const std::string& id, const AudioKeeper::Audio& audio) { audioDecoded(id, audio); });
}

MixPlayback::~MixPlayback() {
    cancelPendingUpdate();
    stopRebuilder();
    // Its worker lends audio under the engine lock: it goes first.
    keeper.reset();
    stopFeeder();
    const std::lock_guard<std::mutex> lock(engineMutex);
    kelvo_destroy(player);
    player = nullptr;
}

juce::File MixPlayback::decodingNow() const { return fileOfId(keeper->decodingNow()); }

int MixPlayback::rbEngineVersion() {
    static const int version = kelvo_rb_engine_version();
    return version;
}

bool MixPlayback::hasPlayer() const {
    const std::lock_guard<std::mutex> lock(engineMutex);
    return player != nullptr;
}

bool MixPlayback::setPreferences(const Preferences& wanted, juce::String& error) {
    const std::lock_guard<std::mutex> lock(engineMutex);
    preferences = wanted;
    applyAutoDj();
    return applyTransitionPreference(error);
}

// The player there takes it at once: switched on in the last track, that
// track gains a transition into the first pick.
void MixPlayback::applyAutoDj() {
    if (player == nullptr) return;
    kelvo_set_auto_dj(player, preferences.autoDj ? 1 : 0);
    // A name the player refuses leaves it with the one it had.
    if (kelvo_set_auto_dj_energy(player, preferences.energyDirection.c_str()) != 1)
        juce::Logger::writeToLog("energy direction refused: " + juce::String(preferences.energyDirection));
}

// A preference the player refuses (a name or count from a hand-edited
// settings file) leaves it with its own choice.
bool MixPlayback::applyTransitionPreference(juce::String& error) {
    if (player == nullptr || kelvo_set_transition_preference(player, preferences.transitionType.c_str(),
                                                             preferences.preBeats, preferences.postBeats) == 1)
        return true;
    error = "transition preference refused: " + juce::String(preferences.transitionType) + " with " +
            juce::String(preferences.preBeats) + " beats before and " + juce::String(preferences.postBeats) + " after";
    return false;
}

void MixPlayback::requestSkip() {
    if (playing) skipRequested = true;
}

void MixPlayback::requestEarlyTransition() {
    if (playing) earlyTransitionRequested = true;
}

void MixPlayback::pause() {
    stopFeeder();
    // A press still waiting for the first frame is not carried into a later start.
    skipRequested = false;
    earlyTransitionRequested = false;
}

PlaybackState MixPlayback::getState() const {
    std::unique_lock<std::mutex> lock(engineMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        const std::lock_guard<std::mutex> cacheLock(stateMutex);
        return cachedState;
    }
    PlaybackState state;
    state.playerReady = player != nullptr;
    if (player == nullptr) return state;
    char buffer[stateBufferBytes];
    const size_t heardAtRead = ring.readTotal();
    const double heard = heardFrameAt(heardAtRead);
    const int length = kelvo_state_json_at(player, heard, buffer, stateBufferBytes);
    if (length <= 0) return state;
    // A record that does not parse leaves the defaults and the cache alone.
    if (!PlaybackState::parse(juce::String::fromUTF8(buffer, length), state)) return state;
    // The player knows tracks by their path; the views show titles.
    const auto titleOf = [this](const juce::String& id) {
        const PlayableTrack* track = trackOfId(id.toStdString());
        return track == nullptr ? id : juce::String::fromUTF8(track->title.c_str());
    };
    state.currentId = state.current;
    state.current = titleOf(state.current);
    state.next = titleOf(state.next);
    state.heardFrame = heard;
    state.heardAtRead = heardAtRead;
    const std::lock_guard<std::mutex> cacheLock(stateMutex);
    cachedState = state;
    return state;
}

}  // namespace quorvel
