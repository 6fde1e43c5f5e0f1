/*
 * Pulls fixed-size blocks from a source on its own thread, one per block period, and discards
 * them. start() prepares the source before the thread exists and stop() joins the thread before
 * releasing it, so neither overlaps a pull.
 */
#include "playback/SilentClock.h"

#include <chrono>

namespace quorvel {

SilentClock::SilentClock(juce::AudioSource& source_) : source(source_) {}

SilentClock::~SilentClock() { stop(); }

void SilentClock::start(double sampleRate, int blockSize) {
    if (running) return;
    source.prepareToPlay(blockSize, sampleRate);
    running = true;
    thread = std::thread([this, sampleRate, blockSize] { run(sampleRate, blockSize); });
}

void SilentClock::stop() {
    if (!running) return;
    // The loop reads this flag once per block, so the join waits for the current block and its
    // sleep.
    running = false;
    thread.join();
    source.releaseResources();
}

void SilentClock::run(double sampleRate, int blockSize) {
    juce::AudioBuffer<float> block(2, blockSize);
    // For example, 480 frames at 48000 Hz give 10 ms.
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(blockSize / sampleRate));
    // Deadlines follow the nominal pace, so a late wake-up is made up for
    // instead of slowing the mix down.
    auto deadline = std::chrono::steady_clock::now();
    while (running) {
        source.getNextAudioBlock(juce::AudioSourceChannelInfo(&block, 0, blockSize));
        deadline += period;
        std::this_thread::sleep_until(deadline);
    }
}

}  // namespace quorvel
