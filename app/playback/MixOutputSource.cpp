// The engine keeps the mix under -1 dBFS already, but an effect after it can
// raise the peaks again: the same look-ahead limiter runs after the chain, so
// what the device plays is under the ceiling whatever the chain does, and
// untouched where it stays under. With no audio after a device block to look
// ahead at, it plays kelvo_limiter_lookahead_frames() (3 ms) late.
#include <algorithm>
#include <cmath>

#include "playback/MixOutputSource.h"

namespace quorvel {

MixOutputSource::MixOutputSource(MixPlayback& playback_) : playback(playback_) {}

MixOutputSource::~MixOutputSource() = default;

void MixOutputSource::prepareToPlay(int samplesPerBlockExpected, double sampleRate) {
    fadeInLength = juce::jmax(1, fadeInFramesAt(sampleRate));
    rate = sampleRate;
    limiter.reset(kelvo_limiter_create(sampleRate));
    const size_t block = static_cast<size_t>(juce::jmax(samplesPerBlockExpected, 4096));
    limiterInput.assign((static_cast<size_t>(kelvo_limiter_lookahead_frames()) + block) * 2, 0.0f);
    scratch.resize(juce::jmax(scratch.size(), block * 2));
    if (chain != nullptr) chain->prepareToPlay(sampleRate, samplesPerBlockExpected < 1 ? 512 : samplesPerBlockExpected);
}

void MixOutputSource::releaseResources() {
    forgetLimiterDelay();
    if (chain != nullptr) chain->releaseResources();
}

void MixOutputSource::getNextAudioBlock(const juce::AudioSourceChannelInfo& info) {
    info.clearActiveBufferRegion();
    if (info.buffer == nullptr || info.numSamples <= 0) return;
    if (!playback.isSounding()) {
        // What was about to leave must not come out once play goes on.
        forgetLimiterDelay();
        return;
    }

    const size_t frames = static_cast<size_t>(info.numSamples);
    if (scratch.size() < frames * 2) scratch.resize(frames * 2);
    std::fill(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(frames * 2), 0.0f);

    bool flushed = false;
    const size_t got = playback.output().read(scratch.data(), frames, flushed);
    if (flushed) fadeInRemaining = fadeInLength;
    if (got < frames && playback.shortReadIsUnderrun()) ++underruns;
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

    if (chain != nullptr && right != nullptr) {
        // A view of the device's own channels: the chain works in place.
        float* chainChannels[2] = {left, right};
        juce::AudioBuffer<float> chainView(chainChannels, 2, info.numSamples);
        chain->processBlock(chainView);
    }

    limitBlock(info);
    if (OutputTap* t = tap.load(std::memory_order_acquire))
        t->blockPlayed({left, right, info.numSamples, rate, playback.output().readTotal() - got, got,
                        limiter != nullptr ? kelvo_limiter_lookahead_frames() : 0});
}

void MixOutputSource::forgetLimiterDelay() {
    if (limiter == nullptr) return;
    kelvo_limiter_reset(limiter.get());
    std::fill(limiterInput.begin(), limiterInput.end(), 0.0f);
}

// The delayed frames first, this block after them: the limiter writes the
// frames that are due now and keeps the rest as the next block's delay.
void MixOutputSource::limitBlock(const juce::AudioSourceChannelInfo& info) {
    if (limiter == nullptr) return;
    const size_t delay = static_cast<size_t>(kelvo_limiter_lookahead_frames());
    const size_t frames = static_cast<size_t>(info.numSamples);
    if (limiterInput.size() < (delay + frames) * 2) limiterInput.resize((delay + frames) * 2, 0.0f);
    float* left = info.buffer->getWritePointer(0, info.startSample);
    float* right = info.buffer->getNumChannels() > 1 ? info.buffer->getWritePointer(1, info.startSample) : nullptr;
    float* fresh = limiterInput.data() + delay * 2;
    for (size_t i = 0; i < frames; ++i) {
        fresh[i * 2] = left[i];
        fresh[i * 2 + 1] = right != nullptr ? right[i] : left[i];
    }
    kelvo_limiter_process(limiter.get(), limiterInput.data(), static_cast<int>(frames), static_cast<int>(delay),
                          scratch.data());
    for (size_t i = 0; i < frames; ++i) {
        left[i] = scratch[i * 2];
        if (right != nullptr) right[i] = scratch[i * 2 + 1];
    }
    std::copy(limiterInput.begin() + static_cast<std::ptrdiff_t>(frames * 2),
              limiterInput.begin() + static_cast<std::ptrdiff_t>((frames + delay) * 2), limiterInput.begin());
}

}  // namespace quorvel
