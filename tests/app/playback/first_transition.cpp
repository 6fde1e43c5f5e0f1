#include "app/playback/first_transition.h"

#include <chrono>
#include <thread>

namespace quorvel::test {

juce::String playUntilFirstTransition(EngineAdapter& adapter) {
    constexpr double kRate = 44100.0;
    adapter.prepareToPlay(4096, kRate);
    adapter.startPlayback();
    juce::AudioBuffer<float> block(2, 4096);
    bool asked = false;
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < giveUpAt) {
        const int frames = static_cast<int>(std::min<size_t>(adapter.ringBufferedFrames(), 4096));
        if (frames == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        adapter.getNextAudioBlock(juce::AudioSourceChannelInfo(&block, 0, frames));
        const PlaybackState s = adapter.getState();
        if (!asked && s.heardFrame > kRate) {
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
