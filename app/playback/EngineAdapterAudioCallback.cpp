// The audio device's side of EngineAdapter: drains the ring buffer without
// locks, fades in after every jump, passes the effects chain and limits the
// mix. Runs on the device thread; allocates only for a block larger than any
// before.
#include <algorithm>
#include <cmath>

#include "playback/EngineAdapter.h"

namespace quorvel {

void EngineAdapter::prepareToPlay(int samplesPerBlockExpected, double sampleRate) {
    fadeInLength = juce::jmax(1, static_cast<int>(std::lround(0.008 * sampleRate)));
    limiter.prepare({sampleRate, 4096, 2});
    limiter.setThreshold(-1.0f);
    limiter.setRatio(20.0f);
    limiter.setAttack(1.0f);
    limiter.setRelease(100.0f);
    limiterReady = true;
    if (pluginHost != nullptr)
        pluginHost->prepareToPlay(sampleRate, samplesPerBlockExpected < 1 ? 512 : samplesPerBlockExpected);
}

void EngineAdapter::releaseResources() {
    limiter.reset();
    if (pluginHost != nullptr) pluginHost->releaseResources();
}

void EngineAdapter::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) {
    info.clearActiveBufferRegion();
    if (info.buffer == nullptr || info.numSamples <= 0) return;
    if (!playing && (!finished || ring.availableFrames() == 0)) return;

    const size_t frames = static_cast<size_t>(info.numSamples);
    if (scratch.size() < frames * 2) scratch.resize(frames * 2);
    std::fill(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(frames * 2), 0.0f);

    bool flushed = false;
    const size_t got = ring.read(scratch.data(), frames, flushed);
    if (flushed) fadeInRemaining = fadeInLength;
    if (got < frames && playing && audioArrived && !endOfMix) ++underruns;
    framesPlayed += info.numSamples;
    if (got > 0 && firstAudioEpochMs == 0) firstAudioEpochMs = juce::Time::currentTimeMillis();

    const int channels = info.buffer->getNumChannels();
    float* left = info.buffer->getWritePointer(0, info.startSample);
    float* right = channels > 1 ? info.buffer->getWritePointer(1, info.startSample) : nullptr;
    // The fade-in is spent on audio only: silence from an underrun or before
    // the first fresh block leaves it for the frames that follow.
    int fade = fadeInRemaining;
    for (size_t i = 0; i < got; ++i) {
        float gain = 1.0f;
        if (fade > 0) {
            gain = 1.0f - static_cast<float>(fade) / static_cast<float>(fadeInLength);
            --fade;
        }
        left[i] = scratch[i * 2] * gain;
        if (right != nullptr) right[i] = scratch[i * 2 + 1] * gain;
    }
    fadeInRemaining = fade;

    if (pluginHost != nullptr && right != nullptr) {
        // A view of the device's own channels: the chain works in place.
        float* chainChannels[2] = {left, right};
        juce::AudioBuffer<float> chainView(chainChannels, 2, info.numSamples);
        pluginHost->processBlock(chainView);
    }

    if (limiterReady) {
        const int filled = juce::jmin(channels, 2);
        for (int c = 0; c < filled; ++c) {
            float* samples = info.buffer->getWritePointer(c, info.startSample);
            for (int i = 0; i < info.numSamples; ++i) samples[i] = limiter.processSample(c, samples[i]);
        }
    }
}

}  // namespace quorvel
