#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <thread>

namespace quorvel {

// Stands in for an audio device when there is none: pulls blocks from a
// source at the pace a device would and drops them. The mix then goes on in
// silence (the status line, the transitions, smoke mode) instead of stalling
// once the ring is full.
class SilentClock {
public:
    explicit SilentClock(juce::AudioSource& source);
    ~SilentClock();

    // Prepares the source and starts pulling; a running clock is left alone.
    void start(double sampleRate, int blockSize);
    // Stops pulling and releases the source; returns once no pull is under way.
    void stop();
    bool isRunning() const { return running; }

private:
    void run(double sampleRate, int blockSize);

    juce::AudioSource& source;
    std::thread thread;
    std::atomic<bool> running{false};

    JUCE_DECLARE_NON_COPYABLE(SilentClock)
};

}  // namespace quorvel
