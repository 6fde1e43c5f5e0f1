// Player rebuilds and the start of playback. A rebuild the window asks for
// runs on a worker of its own, so that a large catalogue never freezes the
// window; a start asked for meanwhile waits for the newest rebuild.
#include <algorithm>

#include "playback/EngineAdapter.h"

namespace quorvel {

namespace {

juce::String nothingPlayable() { return juce::String(juce::CharPointer_UTF8("没有可播放的曲目：请先导入音频文件")); }

}  // namespace

void EngineAdapter::stopFeeder() {
    const std::lock_guard<std::mutex> transport(transportMutex);
    {
        const std::lock_guard<std::mutex> lock(rebuildMutex);
        startWhenRebuilt = false;
    }
    playing = false;
    finished = false;
    feederRunning = false;
    // A request is for the moment it was made; none outlives a pause or a rebuild.
    skipRequested = false;
    earlyTransitionRequested = false;
    autoDjRequeuePending = false;
    if (feeder.joinable() && feeder.get_id() != std::this_thread::get_id()) feeder.join();
}

bool EngineAdapter::rebuildPlayer(juce::String& error) {
    stopFeeder();
    waitForRebuilds();
    return rebuildPlayerInner(error);
}

void EngineAdapter::rebuildPlayerInBackground() {
    stopFeeder();
    {
        const std::lock_guard<std::mutex> lock(rebuildMutex);
        ++rebuildsWanted;
        if (!rebuilder.joinable()) rebuilder = std::thread([this] { rebuildLoop(); });
    }
    rebuildWake.notify_all();
}

bool EngineAdapter::isRebuilding() const {
    const std::lock_guard<std::mutex> lock(rebuildMutex);
    return rebuildsDone < rebuildsWanted;
}

void EngineAdapter::waitForRebuilds() {
    std::unique_lock<std::mutex> lock(rebuildMutex);
    rebuildWake.wait(lock, [this] { return rebuildsDone >= rebuildsWanted; });
}

void EngineAdapter::stopRebuilder() {
    {
        const std::lock_guard<std::mutex> lock(rebuildMutex);
        rebuilderStopping = true;
    }
    rebuildWake.notify_all();
    if (rebuilder.joinable()) rebuilder.join();
}

void EngineAdapter::rebuildLoop() {
    std::unique_lock<std::mutex> lock(rebuildMutex);
    for (;;) {
        rebuildWake.wait(lock, [this] { return rebuilderStopping || rebuildsDone < rebuildsWanted; });
        if (rebuilderStopping) return;
        // Requests that came while one ran are served by one more rebuild:
        // each reads the catalogue as it is when it begins.
        const int target = rebuildsWanted;
        lock.unlock();
        // No caller waits for this rebuild to hear what it could not do.
        if (juce::String error; !rebuildPlayerInner(error)) juce::Logger::writeToLog(error);
        {
            // Taken before the rebuild lock, as a start takes them.
            const std::lock_guard<std::mutex> transport(transportMutex);
            lock.lock();
            rebuildsDone = target;
            const bool startNow = startWhenRebuilt && rebuildsDone >= rebuildsWanted;
            if (startNow) startWhenRebuilt = false;
            lock.unlock();
            if (juce::String error; startNow && !beginPlayback(error)) juce::Logger::writeToLog(error);
        }
        rebuildWake.notify_all();
        lock.lock();
    }
}

// Every playable track goes in without audio: a rebuild decodes nothing, so
// it costs little for ten tracks or a thousand, and the keeper decodes what
// the new player names as needed.
bool EngineAdapter::rebuildPlayerInner(juce::String& error) {
    const std::lock_guard<std::mutex> engineLock(engineMutex);
    kelvo_destroy(player);
    lentToPlayer.clear();
    playerNeeds.clear();
    idByEngineIndex.clear();
    titleById.clear();
    player = kelvo_create(1);
    if (player == nullptr) {
        error = "kelvo_create failed";
        return false;
    }
    kelvo_set_loudness_matching(player, matchLoudness ? 1 : 0);
    // A setting the player refuses (from a hand-edited settings file) leaves
    // it with its own choice; the player is built all the same.
    bool settingsTaken = true;
    if (kelvo_set_loudness_target(player, loudnessTarget.load()) != 1) {
        error = "loudness target refused: " + juce::String(loudnessTarget.load()) + " LUFS";
        settingsTaken = false;
    }
    kelvo_set_tempo_follow(player, tempoFollows ? 1 : 0);
    if (juce::String refused; !applyTransitionPreference(refused)) {
        error = settingsTaken ? refused : error + "; " + refused;
        settingsTaken = false;
    }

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
    // Whoever reads the state while the new player is busy must not be told
    // of the old one's transitions.
    const std::lock_guard<std::mutex> cacheLock(stateMutex);
    cachedState = PlaybackState();
    cachedState.playerReady = player != nullptr;
    return settingsTaken;
}

bool EngineAdapter::startPlayback(juce::String& error) {
    const std::lock_guard<std::mutex> transport(transportMutex);
    // A rebuild under way reads the catalogue as it is now: with nothing to
    // play in it, the start is refused here rather than after that rebuild.
    const bool playable = hasPlayableTrack();
    {
        const std::lock_guard<std::mutex> lock(rebuildMutex);
        if (rebuildsDone < rebuildsWanted) {
            if (!playable) {
                error = nothingPlayable();
                playing = false;
                return false;
            }
            // Playing as far as the listener can tell: silent until the
            // rebuilt player has the first track's audio.
            startWhenRebuilt = true;
            awaitingAudio = true;
            finished = false;
            playing = true;
            return true;
        }
    }
    return beginPlayback(error);
}

bool EngineAdapter::hasPlayableTrack() const {
    const auto lock = lockCatalogue();
    return std::any_of(tracks.begin(), tracks.end(), [](const TrackMeta& t) { return !t.missing && !t.id.empty(); });
}

// Caller holds transportMutex.
bool EngineAdapter::beginPlayback(juce::String& error) {
    if (!hasPlayer()) {
        // A refused setting leaves a player that plays; only none stops here.
        juce::String rebuildError;
        rebuildPlayerInner(rebuildError);
        if (!hasPlayer()) {
            error = rebuildError;
            playing = false;
            return false;
        }
        if (rebuildError.isNotEmpty()) juce::Logger::writeToLog(rebuildError);
    }
    if (queuedCount == 0) {
        error = nothingPlayable();
        playing = false;
        return false;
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
    if (feederRunning) return true;
    feederRunning = true;
    if (feeder.joinable()) feeder.join();  // ended by itself earlier
    feeder = std::thread([this] { feederLoop(); });
    return true;
}

}  // namespace quorvel
