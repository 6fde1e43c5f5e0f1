/*
 * Stands in for the audio device by pulling blocks on the calling thread and polling the adapter's
 * state after each one.
 */
#include "app/playback/first_transition.h"

#include <chrono>
#include <thread>

#include "kelvo/engine_rate.h"

namespace quorvel::test {

juce::String playUntilFirstTransition(EngineAdapter& adapter) {
    adapter.prepareToPlay(4096, kelvo::kEngineRate);
    if (juce::String error; !adapter.startPlayback(error)) return "not started: " + error;
    juce::AudioBuffer<float> block(2, 4096);
    bool asked = false;
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < giveUpAt) {
        // Pulls only what the ring already holds, capped at the block's 4096 frames, and waits
        // when it is empty; the deadline still applies during that wait.
        const int frames = static_cast<int>(std::min<size_t>(adapter.ringBufferedFrames(), 4096));
        if (frames == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        adapter.getNextAudioBlock(juce::AudioSourceChannelInfo(&block, 0, frames));
        const PlaybackState s = adapter.getState();
        // The condition stays true once a second has been heard, so asked limits the request to
        // one.
        if (!asked && s.heardFrame > kelvo::kEngineRate) {
            adapter.requestEarlyTransition();
            asked = true;
        }
        if (s.transitionsRendered > 0) {
            adapter.pausePlayback();
            return s.lastTransition;
        }
    }
    adapter.pausePlayback();
    return "none";
}

}  // namespace quorvel::test
