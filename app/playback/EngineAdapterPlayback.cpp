// The playback half of EngineAdapter: player rebuilds, the feeder thread
// that fills the ring buffer, user requests and the state record.
#include <chrono>

#include "playback/EngineAdapter.h"

namespace quorvel {

namespace {

constexpr int kStateBufferBytes = 1600;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

EngineAdapter::EngineAdapter(juce::AudioFormatManager& formatManager_) : formatManager(formatManager_) {
    rbEngineVersion();
}

EngineAdapter::~EngineAdapter() {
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
}

void EngineAdapter::stopFeeder() {
    playing = false;
    finished = false;
    feederRunning = false;
    if (feeder.joinable() && feeder.get_id() != std::this_thread::get_id()) feeder.join();
}

void EngineAdapter::rebuildPlayer() {
    stopFeeder();
    rebuildPlayerInner(true);
}

void EngineAdapter::rebuildPlayerInner(bool flushRing) {
    const std::lock_guard<std::mutex> engineLock(engineMutex);
    kelvo_destroy(player);
    player = kelvo_create(1);
    if (player == nullptr) {
        setLastError("kelvo_create failed");
        return;
    }

    const auto catalogueLock = lockCatalogue();
    for (TrackMeta& t : tracks) {
        if (!t.audio.empty() || t.missing) continue;
        std::vector<float> samples;
        double duration = 0.0;
        juce::String error;
        if (decodeFile(juce::File(juce::String::fromUTF8(t.id.c_str())), samples, duration, error)) {
            t.audio = std::move(samples);
            t.duration = duration;
        } else {
            t.missing = true;
        }
    }

    std::vector<int> queue;
    for (TrackMeta& t : tracks) {
        t.engineId = -1;
        if (t.audio.empty() || t.missing) continue;
        const std::string json = t.features.to_json().dump(-1);
        const kelvo::BeatGrid grid = t.features.grid();
        t.engineId = kelvo_add_track(player, t.title.c_str(), t.audio.data(), static_cast<int>(t.audio.size() / 2), 2,
                                     json.c_str(), grid.bpm, grid.first_beat_s, t.mixIn);
        if (t.engineId >= 0) queue.push_back(t.engineId);
    }
    if (!queue.empty()) kelvo_set_queue(player, queue.data(), static_cast<int>(queue.size()));
    queuedCount = static_cast<int>(queue.size());
    if (flushRing) ring.requestFlush();
    framesPlayed = 0;
    currentQueuePos = -1;
}

void EngineAdapter::startPlayback() {
    if (!hasPlayer()) {
        stopFeeder();
        rebuildPlayerInner(true);
        if (!hasPlayer()) return;
    }
    if (queuedCount == 0) {
        setLastError(juce::String(juce::CharPointer_UTF8("没有可播放的曲目：请先导入音频文件")));
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(engineMutex);
        kelvo_start(player);
        // The device starts reading at once; a first block of audio in the
        // ring keeps it from hearing silence while the feeder spins up.
        if (!feederRunning && ring.availableFrames() == 0) {
            std::vector<float> first(static_cast<size_t>(pullFrames) * 2, 0.0f);
            const int n = kelvo_pull(player, first.data(), pullFrames);
            if (n > 0) ring.write(first.data(), static_cast<size_t>(n));
        }
    }
    playing = true;
    finished = false;
    if (feederRunning) return;
    feederRunning = true;
    if (feeder.joinable()) feeder.join();  // ended by itself earlier
    feeder = std::thread([this] { feederLoop(); });
}

void EngineAdapter::pausePlayback() { stopFeeder(); }

std::vector<float> EngineAdapter::stageFreshAudio() {
    std::vector<float> fresh(static_cast<size_t>(pullFrames) * 2, 0.0f);
    const int n = kelvo_pull(player, fresh.data(), pullFrames);
    fresh.resize(n > 0 ? static_cast<size_t>(n) * 2 : 0);
    // Applied by the audio thread at its next block, together with the fade-in.
    ring.requestFlush();
    return fresh;
}

void EngineAdapter::writeToRing(const float* frames, size_t count) {
    size_t written = ring.write(frames, count);
    while (written < count && feederRunning) {
        sleepMs(5);
        written += ring.write(frames + written * 2, count - written);
    }
}

void EngineAdapter::feederLoop() {
    std::vector<float> block(static_cast<size_t>(pullFrames) * 2, 0.0f);
    while (feederRunning) {
        if (!playing) {
            sleepMs(20);
            continue;
        }
        const bool skip = skipRequested.exchange(false);
        const bool early = !skip && earlyTransitionRequested.exchange(false);
        if (skip || early) {
            std::vector<float> fresh;
            {
                const std::lock_guard<std::mutex> lock(engineMutex);
                if (player != nullptr) {
                    if (skip)
                        kelvo_skip_to_next(player);
                    else
                        kelvo_request_early_transition(player);
                    fresh = stageFreshAudio();
                }
            }
            writeToRing(fresh.data(), fresh.size() / 2);
            continue;
        }
        if (ring.availableFrames() > ring.capacity() - static_cast<size_t>(pullFrames)) {
            sleepMs(10);
            continue;
        }

        int got = 0;
        bool playerFinished = false;
        {
            const std::lock_guard<std::mutex> lock(engineMutex);
            if (player == nullptr) break;
            got = kelvo_pull(player, block.data(), pullFrames);
            playerFinished = kelvo_finished(player) != 0;
        }
        if (got > 0 && feederRunning) writeToRing(block.data(), static_cast<size_t>(got));
        if (!playerFinished && got == pullFrames) continue;

        if (autoDjEnabled && autoDjRequeue()) continue;
        finished = true;
        playing = false;
        feederRunning = false;
        return;
    }
}

bool EngineAdapter::autoDjRequeue() {
    const int next = pickAutoDjNext(currentQueuePos);
    if (next < 0) return false;
    {
        const auto lock = lockCatalogue();
        if (static_cast<size_t>(next) >= tracks.size()) return false;
        std::vector<TrackMeta> reordered;
        reordered.reserve(tracks.size());
        reordered.push_back(std::move(tracks[static_cast<size_t>(next)]));
        for (size_t i = 0; i < tracks.size(); ++i)
            if (i != static_cast<size_t>(next)) reordered.push_back(std::move(tracks[i]));
        tracks = std::move(reordered);
    }
    rebuildPlayerInner(false);
    std::vector<float> fresh;
    {
        const std::lock_guard<std::mutex> lock(engineMutex);
        if (player == nullptr) return false;
        kelvo_start(player);
        fresh = stageFreshAudio();
    }
    writeToRing(fresh.data(), fresh.size() / 2);
    return true;
}

void EngineAdapter::applyCalibration(int trackIndex, double firstBeatOffsetSec, double bpmScale, double nudgeMs,
                                     int downbeatBeat) {
    {
        const auto lock = lockCatalogue();
        if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= tracks.size()) return;
        kelvo::Calibration& c = tracks[static_cast<size_t>(trackIndex)].features.calibration;
        c.manual = true;
        c.first_beat_offset_s = firstBeatOffsetSec;
        c.bpm_scale = bpmScale;
        c.nudge_ms = nudgeMs;
        c.downbeat_beat = downbeatBeat;
        library.add_or_update(tracks[static_cast<size_t>(trackIndex)].features);
    }
    if (libraryFile.getFullPathName().isNotEmpty()) library.save(libraryFile.getFullPathName().toStdString());
    stopFeeder();
    rebuildPlayerInner(true);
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
    char buffer[kStateBufferBytes];
    const int length = kelvo_state_json(player, buffer, kStateBufferBytes);
    if (length <= 0) return state;
    // A record that does not parse leaves the defaults and the cache alone.
    if (!PlaybackState::parse(juce::String::fromUTF8(buffer, length), state)) return state;
    currentQueuePos = state.queuePos;
    legStartFrame = state.legStartFrame;
    const std::lock_guard<std::mutex> cacheLock(stateMutex);
    cachedState = state;
    return state;
}

double EngineAdapter::getCurrentTrackProgress() const {
    const PlaybackState state = getState();
    if (!state.playerReady || state.current.isEmpty()) return 0.0;
    const std::string current = state.current.toStdString();
    const auto lock = lockCatalogue();
    for (const TrackMeta& t : tracks) {
        if (t.title != current || !(t.duration > 0.0)) continue;
        const double seconds = static_cast<double>(framesPlayed - legStartFrame) / engineRate;
        return juce::jlimit(0.0, 1.0, seconds / t.duration);
    }
    return 0.0;
}

}  // namespace quorvel
