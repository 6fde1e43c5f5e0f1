// The feeder thread: pulls the mix from the player into the
// ring, serves the user's requests at the frame being heard, and lets the
// listener hear the mix to its last frame before the queue is over.
#include <algorithm>
#include <chrono>

#include "playback/MixPlayback.h"

namespace quorvel {

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// While this much is buffered, rendering waits for the next track's audio:
// entering a track without it would play the whole track as silence, while
// waiting costs nothing until the buffer runs low.
constexpr size_t kBufferedWhileNextDecodes = static_cast<size_t>(kelvo::kEngineRate / 2);

// What a request's fresh audio leaves in the ring beyond what the device
// played while it was staged: time for the feeder to render on (a
// transition's next piece) before the device runs dry.
constexpr size_t kFreshCushionFrames = static_cast<size_t>(kelvo::kEngineRate / 4);

}  // namespace

size_t MixPlayback::heardLag(size_t readTotal) const {
    const size_t sinceOrigin = readTotal > heardOriginWrite ? readTotal - heardOriginWrite : 0;
    return std::min(sinceOrigin, outputLatency.load());
}

double MixPlayback::heardFrameAt(size_t readTotal) const {
    const size_t sinceOrigin = readTotal > heardOriginWrite ? readTotal - heardOriginWrite : 0;
    return heardOriginFrame + static_cast<double>(sinceOrigin - heardLag(readTotal));
}

std::vector<float> MixPlayback::stageFreshAudio(double heardFrame, size_t heardAtRead) {
    // The fresh audio goes on from the frame heard when the request was
    // served. The device has played on since (the request took time to
    // render, and the device holds its own latency), so the fresh audio's
    // first frames stand for what it played meanwhile and are passed over.
    // One pull alone can be less than that: the ring would then be empty
    // after the switch, and the listener would hear a gap until the feeder
    // caught up. So staging goes on until the fresh audio reaches past what
    // the device took by a cushion, or until the old audio is about to run
    // out, so that the switch never waits in silence either.
    std::vector<float> fresh;
    std::vector<float> block(static_cast<size_t>(pullFrames) * 2, 0.0f);
    for (;;) {
        const int n = kelvo_pull(player, block.data(), pullFrames);
        if (n > 0) fresh.insert(fresh.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n) * 2);
        if (n < pullFrames) break;  // the mix ends within what was staged
        const size_t staged = fresh.size() / 2;
        const size_t takenSince = ring.readTotal() - heardAtRead;
        // The device takes its buffer's worth at once: the cushion covers
        // that as well.
        if (staged >= takenSince + kFreshCushionFrames + outputLatency.load()) break;
        if (ring.availableFrames() <= static_cast<size_t>(pullFrames)) break;
        // All of it must fit beside the old audio: the device finds it
        // there the moment it drops the old.
        if (staged + static_cast<size_t>(pullFrames) > ring.capacity() - ring.availableFrames()) break;
    }
    // Applied by the audio thread at its next block, together with the
    // fade-in.
    heardOriginWrite = ring.requestFlushResumingAt(heardAtRead);
    heardOriginFrame = heardFrame;
    return fresh;
}

void MixPlayback::writeToRing(const float* frames, size_t count) {
    size_t written = ring.write(frames, count);
    while (written < count && feederRunning) {
        sleepMs(5);
        written += ring.write(frames + written * 2, count - written);
    }
    if (count > 0) audioArrived = true;
}

bool MixPlayback::serveRequest() {
    if (!skipRequested && !earlyTransitionRequested) return false;
    std::vector<float> fresh;
    {
        const std::lock_guard<std::mutex> lock(engineMutex);
        // The read total at which the frame heard left the ring: the fresh
        // audio stands for it, and what the device was handed after it is
        // not played twice.
        const size_t readNow = ring.readTotal();
        const size_t heardAtRead = readNow - heardLag(readNow);
        const double heard = heardFrameAt(readNow);
        // Before the listener has heard a frame of this player there is no
        // beat to begin from: a press in the first moment waits for it
        // instead of being refused and forgotten.
        if (player != nullptr && heard <= 0.0) return false;
        const bool skip = skipRequested.exchange(false);
        const bool early = !skip && earlyTransitionRequested.exchange(false);
        if (player == nullptr || (!skip && !early)) return true;
        const int served =
            skip ? kelvo_skip_to_next_at(player, heard) : kelvo_request_early_transition_at(player, heard);
        // A refused request leaves the ring alone: not one frame is lost.
        if (served != 1) return true;
        followPlayerNeeds();
        fresh = stageFreshAudio(heard, heardAtRead);
    }
    writeToRing(fresh.data(), fresh.size() / 2);
    return true;
}

void MixPlayback::waitUntilHeardToTheEnd() {
    endOfMix = true;
    while (feederRunning && playing && ring.availableFrames() > 0) {
        // A skip at the very end is refused by the player; serving it keeps
        // it from firing later.
        serveRequest();
        sleepMs(10);
    }
}

void MixPlayback::feederLoop() {
    std::vector<float> block(static_cast<size_t>(pullFrames) * 2, 0.0f);
    while (feederRunning) {
        if (!playing) {
            sleepMs(20);
            continue;
        }
        if (serveRequest()) continue;
        if (ring.availableFrames() > ringAheadFrames - static_cast<size_t>(pullFrames)) {
            sleepMs(10);
            continue;
        }

        int got = 0;
        bool playerFinished = false;
        {
            const std::lock_guard<std::mutex> lock(engineMutex);
            if (player == nullptr) break;
            // A start is silent until the first track's audio is decoded,
            // rather than the track beginning as silence.
            if (awaitingAudio && !firstTrackReady()) {
                got = -1;
            } else if (!needReady(1) && ring.availableFrames() > kBufferedWhileNextDecodes) {
                // The track rendered next is still being decoded: rendering
                // on could enter it before its audio is there.
                got = -1;
            } else {
                awaitingAudio = false;
                got = kelvo_pull(player, block.data(), pullFrames);
                playerFinished = kelvo_finished(player) != 0;
                followPlayerNeeds();
            }
        }
        if (got < 0) {
            sleepMs(5);
            continue;
        }
        if (got > 0 && feederRunning) writeToRing(block.data(), static_cast<size_t>(got));
        // A finished player still hands out what it rendered ahead: the mix
        // ends only when a pull comes back short.
        if (got == pullFrames || (!playerFinished && got > 0)) continue;

        waitUntilHeardToTheEnd();
        if (!feederRunning || !playing) continue;
        finished = true;
        playing = false;
        feederRunning = false;
        return;
    }
}

}  // namespace quorvel
