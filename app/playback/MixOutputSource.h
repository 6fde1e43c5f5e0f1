#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

#include "kelvo/engine_rate.h"
#include "kelvo/kelvo.h"
#include "playback/MixPlayback.h"
#include "playback/OutputTap.h"
#include "plugins/PluginHost.h"

namespace quorvel {

// The device's end of the mix: drains the playback's ring without locks,
// fades in over 8 ms after every jump, passes the master effects chain and
// limits what leaves to -1 dBFS. It counts the frames it was asked for and
// the blocks the ring could not fill.
//
// Threads: getNextAudioBlock runs on the device thread (or the silent
// clock's) and allocates only for a block larger than any before;
// prepareToPlay and releaseResources come from whoever starts and stops the
// device. The counters may be read from any thread.
class MixOutputSource : public juce::AudioSource {
public:
    // After every jump in the mix the device fades in over 8 ms.
    static constexpr int fadeInFramesAt(double sampleRate) { return static_cast<int>(0.008 * sampleRate + 0.5); }

    // `playback` must outlive the source.
    explicit MixOutputSource(MixPlayback& playback);
    ~MixOutputSource() override;

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;

    // The effects chain the mix passes before the limiter; none by default.
    // Set while no device pulls from the source; it must outlive the source
    // or be unset first.
    void setChain(PluginHost* effects) { chain = effects; }
    // Sees what the device is handed (the set recorder); none by default.
    // The tap must outlive the source or be unset while no device pulls.
    void setTap(OutputTap* t) { tap.store(t, std::memory_order_release); }

    // Blocks the ring could not fill while the mix was playing.
    std::atomic<int> underruns{0};
    // Wall-clock milliseconds when the device first got audio; 0 before.
    std::atomic<juce::int64> firstAudioEpochMs{0};

private:
    // Audio thread: the device's first two channels through the limiter.
    void limitBlock(const juce::AudioSourceChannelInfo& info);
    void forgetLimiterDelay();

    MixPlayback& playback;
    PluginHost* chain = nullptr;
    std::atomic<OutputTap*> tap{nullptr};
    double rate = kelvo::kEngineRate;
    std::atomic<int> fadeInRemaining{0};
    int fadeInLength = fadeInFramesAt(kelvo::kEngineRate);

    // After the effects chain, which can raise the peaks the engine kept
    // under its ceiling: the engine's own look-ahead limiter, fed through a
    // delay of its look-ahead (3 ms), since a device block has nothing after it.
    struct LimiterDeleter {
        void operator()(KelvoLimiter* l) const { kelvo_limiter_destroy(l); }
    };
    std::unique_ptr<KelvoLimiter, LimiterDeleter> limiter;  // made in prepareToPlay for the device's rate
    std::vector<float> limiterInput;                        // audio thread only: the delay, then the block after it
    std::vector<float> scratch;  // audio thread only; grows for a larger block than ever before

    JUCE_DECLARE_NON_COPYABLE(MixOutputSource)
};

}  // namespace quorvel
