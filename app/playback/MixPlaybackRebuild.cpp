// Player rebuilds and the start of playback. A rebuild the window asks for
// runs on a worker of its own, so that a large library never freezes the
// window; a start asked for meanwhile waits for the newest rebuild.
#include "playback/MixPlayback.h"

namespace quorvel {

namespace {

juce::String nothingPlayable() { return juce::String(juce::CharPointer_UTF8("没有可播放的曲目：请先导入音频文件")); }

}  // namespace

void MixPlayback::stopFeeder() {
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
    if (feeder.joinable() && feeder.get_id() != std::this_thread::get_id()) feeder.join();
}

bool MixPlayback::rebuild(MixLineup lineup, juce::String& error) {
    stopFeeder();
    waitForRebuilds();
    {
        const std::lock_guard<std::mutex> lock(rebuildMutex);
        lineupWanted = lineup;
    }
    return rebuildNow(std::move(lineup), error);
}

void MixPlayback::rebuildInBackground(MixLineup lineup) {
    stopFeeder();
    {
        const std::lock_guard<std::mutex> lock(rebuildMutex);
        lineupWanted = std::move(lineup);
        ++rebuildsWanted;
        if (!rebuilder.joinable()) rebuilder = std::thread([this] { rebuildLoop(); });
    }
    rebuildWake.notify_all();
}

bool MixPlayback::isRebuilding() const {
    const std::lock_guard<std::mutex> lock(rebuildMutex);
    return rebuildsDone < rebuildsWanted;
}

void MixPlayback::waitForRebuilds() {
    std::unique_lock<std::mutex> lock(rebuildMutex);
    rebuildWake.wait(lock, [this] { return rebuildsDone >= rebuildsWanted; });
}

void MixPlayback::stopRebuilder() {
    {
        const std::lock_guard<std::mutex> lock(rebuildMutex);
        rebuilderStopping = true;
    }
    rebuildWake.notify_all();
    if (rebuilder.joinable()) rebuilder.join();
}

void MixPlayback::rebuildLoop() {
    std::unique_lock<std::mutex> lock(rebuildMutex);
    for (;;) {
        rebuildWake.wait(lock, [this] { return rebuilderStopping || rebuildsDone < rebuildsWanted; });
        if (rebuilderStopping) return;
        // Requests that came while one ran are served by one more rebuild,
        // with the newest list.
        const int target = rebuildsWanted;
        MixLineup lineup = lineupWanted;
        lock.unlock();
        // No caller waits for this rebuild to hear what it could not do.
        if (juce::String error; !rebuildNow(std::move(lineup), error)) juce::Logger::writeToLog(error);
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

// Every track goes in without audio: a rebuild decodes nothing, so it costs
// little for ten tracks or a thousand, and the keeper decodes what the new
// player names as needed.
bool MixPlayback::rebuildNow(MixLineup lineup, juce::String& error) {
    const std::lock_guard<std::mutex> engineLock(engineMutex);
    kelvo_destroy(player);
    lentToPlayer.clear();
    playerNeeds.clear();
    tracksByEngineIndex.clear();
    engineIndexById.clear();
    mixStarted = false;
    player = kelvo_create(1);
    if (player == nullptr) {
        error = "kelvo_create failed";
        return false;
    }
    kelvo_set_loudness_matching(player, preferences.matchLoudness ? 1 : 0);
    // A setting the player refuses (from a hand-edited settings file) leaves
    // it with its own choice; the player is built all the same.
    bool settingsTaken = true;
    if (kelvo_set_loudness_target(player, preferences.loudnessTarget) != 1) {
        error = "loudness target refused: " + juce::String(preferences.loudnessTarget) + " LUFS";
        settingsTaken = false;
    }
    kelvo_set_tempo_follow(player, preferences.tempoFollows ? 1 : 0);
    applyAutoDj();
    if (juce::String refused; !applyTransitionPreference(refused)) {
        error = settingsTaken ? refused : error + "; " + refused;
        settingsTaken = false;
    }

    for (PlayableTrack& t : lineup.tracks) addToPlayer(std::move(t));
    const std::vector<int> queue = engineIndicesOf(lineup.queue);
    if (!queue.empty()) kelvo_set_queue(player, queue.data(), static_cast<int>(queue.size()));
    queued = static_cast<int>(queue.size());
    followPlayerNeeds();
    // The new player counts its frames from 0; nothing of the old one plays on.
    heardOriginWrite = ring.requestFlush();
    heardOriginFrame = 0.0;
    // Whoever reads the state while the new player is busy must not be told
    // of the old one's transitions.
    const std::lock_guard<std::mutex> cacheLock(stateMutex);
    cachedState = PlaybackState();
    cachedState.playerReady = player != nullptr;
    return settingsTaken;
}

bool MixPlayback::start(juce::String& error) {
    const std::lock_guard<std::mutex> transport(transportMutex);
    {
        const std::lock_guard<std::mutex> lock(rebuildMutex);
        if (rebuildsDone < rebuildsWanted) {
            // With nothing to play in the rebuild under way, the start is
            // refused here rather than after that rebuild.
            if (lineupWanted.queue.empty()) {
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

// Caller holds transportMutex.
bool MixPlayback::beginPlayback(juce::String& error) {
    if (!hasPlayer()) {
        // A refused setting leaves a player that plays; only none stops here.
        juce::String rebuildError;
        MixLineup lineup;
        {
            const std::lock_guard<std::mutex> lock(rebuildMutex);
            lineup = lineupWanted;
        }
        rebuildNow(std::move(lineup), rebuildError);
        if (!hasPlayer()) {
            error = rebuildError;
            playing = false;
            return false;
        }
        if (rebuildError.isNotEmpty()) juce::Logger::writeToLog(rebuildError);
    }
    if (queued == 0) {
        error = nothingPlayable();
        playing = false;
        return false;
    }
    {
        // Starting renders nothing: the feeder pulls the first audio.
        const std::lock_guard<std::mutex> lock(engineMutex);
        kelvo_start(player);
        mixStarted = true;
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
