#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace quorvel {

// Single-producer single-consumer ring of interleaved stereo frames.
//
// Only the consumer ever moves the read position. A flush is therefore a
// request: the producer marks everything written so far as stale, and the
// consumer skips it at the start of its next read. That way no frame written
// before a flush can be played after it, and the fade-in that goes with a
// flush cannot be lost to a race.
class RingBuffer {
public:
    explicit RingBuffer(size_t capacityFrames);

    // Producer: copies what fits of `count` frames; returns the frames copied.
    size_t write(const float* frames, size_t count);
    // Producer: everything written so far is to be dropped. Returns the
    // write total at the flush: frames counted past it by readTotal() are
    // the ones written after the flush.
    size_t requestFlush();
    // The same, for audio that goes on from where the listener was: the
    // first frame written after the flush stands for the one the consumer
    // read when its read total was `readTotalAtFirstFrame`. Frames it reads
    // after that, until it applies the flush, were heard already: as many
    // of the new frames are skipped, so that none is heard twice.
    size_t requestFlushResumingAt(size_t readTotalAtFirstFrame);

    // Consumer: applies a pending flush (then `flushApplied` is true and the
    // caller fades in), copies up to `count` frames, returns the frames copied.
    size_t read(float* out, size_t count, bool& flushApplied);

    // Frames waiting to be played (a pending flush counts as done).
    size_t availableFrames() const;
    size_t capacity() const { return capacityFrames; }
    // Frames ever written, and ever read or skipped by a flush; any thread.
    size_t writeTotal() const { return writeCount.load(std::memory_order_acquire); }
    size_t readTotal() const { return readCount.load(std::memory_order_acquire); }

private:
    std::vector<float> data;
    size_t capacityFrames;
    std::atomic<size_t> writeCount{0};
    std::atomic<size_t> readCount{0};
    std::atomic<size_t> flushTo{0};
    std::atomic<size_t> flushResumesAt{kNoResume};
    std::atomic<unsigned> flushGeneration{0};
    static constexpr size_t kNoResume = static_cast<size_t>(-1);
    unsigned appliedGeneration = 0;  // consumer's own
    size_t skipPending = 0;          // consumer's own: new frames heard already

    bool applyPendingFlush();
    size_t flush(size_t resumesAt);
};

}  // namespace quorvel
