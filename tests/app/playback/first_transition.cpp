/*
 * Drains the output on the calling thread, one block at a time, and reads the playback state after
 * each block until a transition has been rendered or a minute has passed.
 */
#include "app/playback/first_transition.h"

#include <chrono>
#include <thread>

#include "kelvo/engine_rate.h"

namespace quorvel::test {

juce::String playUntilFirstTransition(MixPlayback& playback, MixOutputSource& output) {
    output.prepareToPlay(4096, kelvo::kEngineRate);
    if (juce::String error; !playback.start(error)) return "not started: " + error;
    juce::AudioBuffer<float> block(2, 4096);
    bool asked = false;
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < giveUpAt) {
        // Pulls no more than the ring reports as buffered, at most one block; an empty ring is
        // waited on.
        const int frames = static_cast<int>(std::min<size_t>(playback.ringBufferedFrames(), 4096));
        if (frames == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        output.getNextAudioBlock(juce::AudioSourceChannelInfo(&block, 0, frames));
        const PlaybackState s = playback.getState();
        // With a strict comparison against one second's worth of frames, the request goes out
        // once.
        if (!asked && s.heardFrame > kelvo::kEngineRate) {
            playback.requestEarlyTransition();
            asked = true;
        }
        if (s.transitionsRendered > 0) {
            playback.pause();
            return s.lastTransition;
        }
    }
    playback.pause();
    return "none";
}

}  // namespace quorvel::test
