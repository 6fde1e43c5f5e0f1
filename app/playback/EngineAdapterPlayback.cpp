// The playback half of EngineAdapter: player rebuilds, the transport, user
// requests and the state of the mix at the frame being heard.
#include "playback/EngineAdapter.h"

namespace quorvel {

namespace {

// An empty id gives an empty File, which is how `decodingNow` answers when the keeper names no
// track.
juce::File fileOfId(const std::string& id) {
    return id.empty() ? juce::File() : juce::File(juce::String::fromUTF8(id.c_str()));
}

}  // namespace

EngineAdapter::EngineAdapter(juce::AudioFormatManager& formatManager_) : formatManager(formatManager_) {
    rbEngineVersion();
    // Both callbacks capture `this`, so the keeper must not outlive the adapter's other members;
    // the destructor resets it by hand. The decoding callback drops the duration and the error
    // text and reports only success or failure.
    keeper = std::make_unique<AudioKeeper>(
        [this](const std::string& id, std::vector<float>& samples) {
            double seconds = 0.0;
            juce::String error;
            return decodeFile(fileOfId(id), samples, seconds, error);
        },
        [this](const std::string& id, const AudioKeeper::Audio& audio) { audioDecoded(id, audio); });
}

// The order matters. The rebuilder goes before the feeder, because a finished rebuild can start a
// feeder. Both are joined before `engineMutex` is taken, since both take it themselves and a join
// under it would never return. The player is destroyed last, when neither can still use it.
EngineAdapter::~EngineAdapter() {
    cancelPendingUpdate();
    stopRebuilder();
    // Its worker lends audio under the engine lock: it goes first.
    keeper.reset();
    stopFeeder();
    const std::lock_guard<std::mutex> lock(engineMutex);
    kelvo_destroy(player);
    player = nullptr;
}

juce::File EngineAdapter::decodingNow() const { return fileOfId(keeper->decodingNow()); }

int EngineAdapter::rbEngineVersion() {
    static const int version = kelvo_rb_engine_version();
    return version;
}

bool EngineAdapter::hasPlayer() const {
    const std::lock_guard<std::mutex> lock(engineMutex);
    return player != nullptr;
}

// Loudness and tempo values are only stored here and reach the player at its next rebuild. The
// transition preference is also handed to the present player at once, so false means that this
// alone was refused; the other settings are kept.
bool EngineAdapter::setMixSettings(const MixSettings& settings, juce::String& error) {
    mixSettings = settings;
    autoDjEnabled = settings.autoDJ;
    matchLoudness = settings.matchLoudness;
    loudnessTarget = settings.loudnessTarget;
    tempoFollows = settings.tempoFollows;
    const std::lock_guard<std::mutex> lock(engineMutex);
    transitionType = settings.transitionType.toStdString();
    transitionPreBeats = settings.preBeats;
    transitionPostBeats = settings.postBeats;
    return applyTransitionPreference(error);
}

// A preference the player refuses (a name or count from a hand-edited
// settings file) leaves it with its own choice.
bool EngineAdapter::applyTransitionPreference(juce::String& error) {
    // Having no player counts as success: the stored values are applied when one is built. The
    // caller holds `engineMutex`, which guards both the player and these values.
    if (player == nullptr ||
        kelvo_set_transition_preference(player, transitionType.c_str(), transitionPreBeats, transitionPostBeats) == 1)
        return true;
    error = "transition preference refused: " + juce::String(transitionType) + " with " +
            juce::String(transitionPreBeats) + " beats before and " + juce::String(transitionPostBeats) + " after";
    return false;
}

// Only raises a flag, which the feeder serves at the frame being heard. Several presses before
// that count as one. If an early transition is waiting too, the skip goes first and the other
// stays for the next pass.
void EngineAdapter::requestSkip() {
    if (playing) skipRequested = true;
}

void EngineAdapter::requestEarlyTransition() {
    if (playing) earlyTransitionRequested = true;
}

void EngineAdapter::pausePlayback() {
    stopFeeder();
    // A press still waiting for the first frame is not carried into a later start.
    skipRequested = false;
    earlyTransitionRequested = false;
}

// True means the calibration was recorded, not that the new player exists. The rebuild stops
// playback and runs later, and its errors go to the log instead of `error`.
bool EngineAdapter::applyCalibration(int trackIndex, double firstBeatOffsetSec, double bpmScale, double nudgeMs,
                                     int downbeatBeat, juce::String& error) {
    if (!recordCalibration(trackIndex, firstBeatOffsetSec, bpmScale, nudgeMs, downbeatBeat, error)) return false;
    rebuildPlayerInBackground();
    return true;
}

// Never waits for the engine: while a pull or a rebuild holds the lock, the caller gets the last
// cached state, which may be slightly old.
PlaybackState EngineAdapter::getState() const {
    std::unique_lock<std::mutex> lock(engineMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        const std::lock_guard<std::mutex> cacheLock(stateMutex);
        return cachedState;
    }
    PlaybackState state;
    state.playerReady = player != nullptr;
    if (player == nullptr) return state;
    char buffer[stateBufferBytes];
    const double heard = heardFrameLocked();
    const int length = kelvo_state_json_at(player, heard, buffer, stateBufferBytes);
    if (length <= 0) return state;
    // A record that does not parse leaves the defaults and the cache alone.
    if (!PlaybackState::parse(juce::String::fromUTF8(buffer, length), state)) return state;
    // Falls back to the id when no title is known. `titleById` is refilled by rebuilds under
    // `engineMutex`, so this may run only while that lock is held.
    const auto titleOf = [this](const juce::String& id) {
        const auto found = titleById.find(id.toStdString());
        return found == titleById.end() ? id : juce::String::fromUTF8(found->second.c_str());
    };
    // Must come before `current` is replaced by its title, as progress is looked up by path.
    state.currentId = state.current;
    state.current = titleOf(state.current);
    state.next = titleOf(state.next);
    state.heardFrame = heard;
    currentQueuePos = state.queuePos;
    legStartFrame = state.legStartFrame;
    // Taken inside the engine lock, the same order as in a rebuild; the reverse order elsewhere
    // could deadlock.
    const std::lock_guard<std::mutex> cacheLock(stateMutex);
    cachedState = state;
    return state;
}

// Works on one state copy, so the heard frame and the leg's start belong together. If the leg
// began 60 seconds of frames ago in a track of 240 seconds, the result is 0.25. The engine lock is
// already released when the catalogue lock is taken.
double EngineAdapter::getCurrentTrackProgress() const {
    const PlaybackState state = getState();
    if (!state.playerReady || state.currentId.isEmpty()) return 0.0;
    const std::string current = state.currentId.toStdString();
    const auto lock = lockCatalogue();
    for (const TrackMeta& t : tracks) {
        // Written as a negated comparison so that a NaN duration is skipped along with zero and
        // negative ones.
        if (t.id != current || !(t.duration > 0.0)) continue;
        const double seconds = (state.heardFrame - static_cast<double>(state.legStartFrame)) / engineRate;
        return juce::jlimit(0.0, 1.0, seconds / t.duration);
    }
    return 0.0;
}

}  // namespace quorvel
