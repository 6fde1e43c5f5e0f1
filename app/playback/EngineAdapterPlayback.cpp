// The playback half of EngineAdapter: player rebuilds, the transport, user
// requests and the state of the mix at the frame being heard.
#include "playback/EngineAdapter.h"

namespace quorvel {

EngineAdapter::EngineAdapter(juce::AudioFormatManager& formatManager_) : formatManager(formatManager_) {
    rbEngineVersion();
    keeper = std::make_unique<AudioKeeper>(
        [this](const std::string& id, std::vector<float>& samples) {
            double seconds = 0.0;
            juce::String error;
            return decodeFile(juce::File(juce::String::fromUTF8(id.c_str())), samples, seconds, error);
        },
        [this](const std::string& id, const AudioKeeper::Audio& audio) { audioDecoded(id, audio); });
}

EngineAdapter::~EngineAdapter() {
    cancelPendingUpdate();
    // Its worker lends audio under the engine lock: it goes first.
    keeper.reset();
    stopFeeder();
    const std::lock_guard<std::mutex> lock(engineMutex);
    kelvo_destroy(player);
    player = nullptr;
}

int EngineAdapter::rbEngineVersion() {
    static const int version = kelvo_rb_engine_version();
    return version;
}

void EngineAdapter::setLastError(const juce::String& text) {
    const std::lock_guard<std::mutex> lock(errorMutex);
    lastError = text;
}

juce::String EngineAdapter::getLastError() const {
    const std::lock_guard<std::mutex> lock(errorMutex);
    return lastError;
}

bool EngineAdapter::hasPlayer() const {
    const std::lock_guard<std::mutex> lock(engineMutex);
    return player != nullptr;
}

void EngineAdapter::setMixSettings(const MixSettings& settings) {
    mixSettings = settings;
    autoDjEnabled = settings.autoDJ;
    matchLoudness = settings.matchLoudness;
}

void EngineAdapter::stopFeeder() {
    playing = false;
    finished = false;
    feederRunning = false;
    // A request is for the moment it was made; none outlives a pause or a rebuild.
    skipRequested = false;
    earlyTransitionRequested = false;
    autoDjRequeuePending = false;
    if (feeder.joinable() && feeder.get_id() != std::this_thread::get_id()) feeder.join();
}

void EngineAdapter::requestSkip() {
    if (playing) skipRequested = true;
}

void EngineAdapter::requestEarlyTransition() {
    if (playing) earlyTransitionRequested = true;
}

void EngineAdapter::rebuildPlayer() {
    stopFeeder();
    rebuildPlayerInner();
}

// Every playable track goes in without audio: a rebuild decodes nothing, so
// it costs the same for ten tracks or a thousand, and the keeper decodes
// what the new player names as needed.
void EngineAdapter::rebuildPlayerInner() {
    const std::lock_guard<std::mutex> engineLock(engineMutex);
    kelvo_destroy(player);
    lentToPlayer.clear();
    playerNeeds.clear();
    idByEngineIndex.clear();
    titleById.clear();
    player = kelvo_create(1);
    if (player == nullptr) {
        setLastError("kelvo_create failed");
        return;
    }
    kelvo_set_loudness_matching(player, matchLoudness ? 1 : 0);

    std::vector<int> queue;
    {
        const auto catalogueLock = lockCatalogue();
        for (TrackMeta& t : tracks) {
            t.engineId = -1;
            if (t.missing || t.id.empty()) continue;
            const std::string json = t.features.to_json().dump(-1);
            const kelvo::BeatGrid grid = t.features.grid();
            const int frames = static_cast<int>(juce::jlimit<double>(1.0, 2147483647.0, t.duration * engineRate));
            t.engineId = kelvo_add_track_without_audio(player, t.id.c_str(), frames, json.c_str(), grid.bpm,
                                                       grid.first_beat_s, t.mixIn);
            if (t.engineId < 0) continue;
            queue.push_back(t.engineId);
            idByEngineIndex.resize(static_cast<size_t>(t.engineId) + 1);
            idByEngineIndex[static_cast<size_t>(t.engineId)] = t.id;
            titleById[t.id] = t.title;
        }
    }
    if (!queue.empty()) kelvo_set_queue(player, queue.data(), static_cast<int>(queue.size()));
    queuedCount = static_cast<int>(queue.size());
    followPlayerNeeds();
    // The new player counts its frames from 0; nothing of the old one plays on.
    heardOriginWrite = ring.requestFlush();
    heardOriginFrame = 0.0;
    framesPlayed = 0;
    currentQueuePos = -1;
}

void EngineAdapter::startPlayback() {
    if (!hasPlayer()) {
        stopFeeder();
        rebuildPlayerInner();
        if (!hasPlayer()) return;
    }
    if (queuedCount == 0) {
        setLastError(juce::String(juce::CharPointer_UTF8("没有可播放的曲目：请先导入音频文件")));
        return;
    }
    {
        // Starting renders nothing: the feeder pulls the first audio.
        const std::lock_guard<std::mutex> lock(engineMutex);
        kelvo_start(player);
    }
    awaitingAudio = true;
    audioArrived = ring.availableFrames() > 0;
    endOfMix = false;
    playing = true;
    finished = false;
    if (feederRunning) return;
    feederRunning = true;
    if (feeder.joinable()) feeder.join();  // ended by itself earlier
    feeder = std::thread([this] { feederLoop(); });
}

void EngineAdapter::pausePlayback() { stopFeeder(); }

void EngineAdapter::applyCalibration(int trackIndex, double firstBeatOffsetSec, double bpmScale, double nudgeMs,
                                     int downbeatBeat) {
    juce::String error;
    if (!recordCalibration(trackIndex, firstBeatOffsetSec, bpmScale, nudgeMs, downbeatBeat, error)) {
        setLastError(error);
        return;
    }
    stopFeeder();
    rebuildPlayerInner();
}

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
    const auto titleOf = [this](const juce::String& id) {
        const auto found = titleById.find(id.toStdString());
        return found == titleById.end() ? id : juce::String::fromUTF8(found->second.c_str());
    };
    state.currentId = state.current;
    state.current = titleOf(state.current);
    state.next = titleOf(state.next);
    state.heardFrame = heard;
    currentQueuePos = state.queuePos;
    legStartFrame = state.legStartFrame;
    const std::lock_guard<std::mutex> cacheLock(stateMutex);
    cachedState = state;
    return state;
}

double EngineAdapter::getCurrentTrackProgress() const {
    const PlaybackState state = getState();
    if (!state.playerReady || state.currentId.isEmpty()) return 0.0;
    const std::string current = state.currentId.toStdString();
    const auto lock = lockCatalogue();
    for (const TrackMeta& t : tracks) {
        if (t.id != current || !(t.duration > 0.0)) continue;
        const double seconds = (state.heardFrame - static_cast<double>(state.legStartFrame)) / engineRate;
        return juce::jlimit(0.0, 1.0, seconds / t.duration);
    }
    return 0.0;
}

}  // namespace quorvel
