// The chain on the device thread. With nothing live and unbypassed it costs
// nothing; otherwise the graph runs in place, without locks or allocation
// once prepared.
#include "plugins/PluginHost.h"

namespace quorvel {

namespace {
constexpr double kQuietFadeSeconds = 0.004;
constexpr juce::uint32 kAudioSilentAfterMs = 100;
}  // namespace

void PluginHost::prepareToPlay(double rate, int block) {
    sampleRate = rate;
    blockSize = block > 0 ? block : 512;
    gainStep = 1.0f / static_cast<float>(juce::jmax(1, juce::roundToInt(kQuietFadeSeconds * rate)));
    graph.setPlayConfigDetails(2, 2, sampleRate, blockSize);
    graph.prepareToPlay(sampleRate, blockSize);
    prepared.store(true);
}

void PluginHost::releaseResources() {
    graph.releaseResources();
    prepared.store(false);
}

bool PluginHost::audioIsRunning() const {
    const juce::uint32 last = lastProcessMs.load();
    return last != 0 && juce::Time::getMillisecondCounter() - last < kAudioSilentAfterMs;
}

void PluginHost::processBlock(juce::AudioBuffer<float>& buffer) {
    lastProcessMs.store(juce::jmax<juce::uint32>(1, juce::Time::getMillisecondCounter()));
    const bool wantQuiet = quietRequested.load();
    if (buffer.getNumChannels() < 2) {
        quietReached.store(wantQuiet);
        return;
    }
    const bool active = activeCount.load() > 0;
    if (!active && chainGain >= 1.0f && !wantQuiet) return;

    if (active) {
        if (!prepared.load()) prepareToPlay(sampleRate, blockSize);
        noMidi.clear();
        graph.processBlock(buffer, noMidi);
    }

    // Fades around a rewiring of the graph; at rest the gain is 1 and this
    // loop leaves the samples as the graph made them.
    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    for (int i = 0; i < buffer.getNumSamples(); ++i) {
        chainGain = wantQuiet ? juce::jmax(0.0f, chainGain - gainStep) : juce::jmin(1.0f, chainGain + gainStep);
        if (chainGain < 1.0f) {
            left[i] *= chainGain;
            right[i] *= chainGain;
        }
    }
    quietReached.store(wantQuiet && chainGain <= 0.0f);
}

}  // namespace quorvel
