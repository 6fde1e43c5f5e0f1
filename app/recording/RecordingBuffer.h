#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

// The hand-off from the audio thread to the recording's writer: a
// single-producer single-consumer ring of interleaved stereo frames.
//
// The producer never waits: a block that does not fit is dropped whole and
// counted, and the consumer later gets as many frames of silence in its
// place, so the recording keeps the listener's timeline (a cue sheet's times
// stay right) and only the dropped stretch is lost.
//
// Threads: push on the producer (the audio thread: no lock, no allocation),
// pop on the consumer; the counters from any thread. The storage is
// allocated by the constructor.
class RecordingBuffer {
public:
    explicit RecordingBuffer(size_t capacityFrames);

    // Producer. `right` may be null (the left stands for both). False when
    // the block was dropped.
    bool push(const float* left, const float* right, size_t frames);
    // Consumer: up to `maxFrames` interleaved frames into `out`, silence for
    // dropped ones at their place; returns the frames given.
    size_t pop(float* out, size_t maxFrames);

    // Once the producer pushes no more (after it was seen to leave push):
    // frames it dropped last still come out as silence.
    void producerDone();

    size_t capacity() const { return capacityFrames; }
    // Frames ever offered to push, and those of them dropped.
    uint64_t framesOffered() const { return offered.load(std::memory_order_acquire); }
    uint64_t framesDropped() const { return dropped.load(std::memory_order_acquire); }

private:
    // Dropped frames stand in the stream after the frames pushed before
    // them: `at` is the write total where they go.
    struct Gap {
        uint64_t at = 0;
        uint64_t frames = 0;
    };
    static constexpr size_t kGapSlots = 256;

    std::vector<float> data;
    const size_t capacityFrames;
    std::atomic<uint64_t> writeCount{0};
    std::atomic<uint64_t> readCount{0};
    std::array<Gap, kGapSlots> gaps{};
    std::atomic<uint64_t> gapsWritten{0};
    std::atomic<uint64_t> gapsRead{0};
    std::atomic<uint64_t> offered{0};
    std::atomic<uint64_t> dropped{0};
    uint64_t pendingGap = 0;   // producer's own: dropped, not yet placed as a gap
    uint64_t silenceOwed = 0;  // consumer's own: what is left of the gap being given
};

}  // namespace quorvel
