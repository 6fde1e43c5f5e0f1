#include "playback/RingBuffer.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

RingBuffer::RingBuffer(size_t capacityFrames_) : data(capacityFrames_ * 2, 0.0f), capacityFrames(capacityFrames_) {}

size_t RingBuffer::write(const float* frames, size_t count) {
    const size_t w = writeCount.load(std::memory_order_relaxed);
    // Space is judged against the consumer's real position: slots it has not
    // passed yet may be under its read right now, even when a flush has made
    // them stale.
    const size_t r = readCount.load(std::memory_order_acquire);
    const size_t n = std::min(count, capacityFrames - (w - r));
    for (size_t done = 0; done < n;) {
        const size_t slot = (w + done) % capacityFrames;
        const size_t run = std::min(n - done, capacityFrames - slot);
        std::memcpy(data.data() + slot * 2, frames + done * 2, run * 2 * sizeof(float));
        done += run;
    }
    writeCount.store(w + n, std::memory_order_release);
    return n;
}

size_t RingBuffer::requestFlush() { return flush(kNoResume); }

size_t RingBuffer::requestFlushResumingAt(size_t readTotalAtFirstFrame) { return flush(readTotalAtFirstFrame); }

size_t RingBuffer::flush(size_t resumesAt) {
    const size_t at = writeCount.load(std::memory_order_relaxed);
    flushTo.store(at, std::memory_order_relaxed);
    flushResumesAt.store(resumesAt, std::memory_order_relaxed);
    flushGeneration.fetch_add(1, std::memory_order_release);
    return at;
}

bool RingBuffer::applyPendingFlush() {
    const unsigned generation = flushGeneration.load(std::memory_order_acquire);
    if (generation == appliedGeneration) return false;
    appliedGeneration = generation;
    const size_t target = flushTo.load(std::memory_order_relaxed);
    const size_t resumesAt = flushResumesAt.load(std::memory_order_relaxed);
    const size_t r = readCount.load(std::memory_order_relaxed);
    skipPending = resumesAt != kNoResume && r > resumesAt ? r - resumesAt : 0;
    if (target > r) readCount.store(target, std::memory_order_release);
    return true;
}

size_t RingBuffer::read(float* out, size_t count, bool& flushApplied) {
    // writeCount first: any flush requested before the frames it covers were
    // written is then visible to the flush check that follows.
    const size_t w = writeCount.load(std::memory_order_acquire);
    flushApplied = applyPendingFlush();
    size_t r = readCount.load(std::memory_order_relaxed);
    // New frames that stand for ones heard before the flush took effect are
    // passed over as they arrive.
    if (skipPending > 0 && r < w) {
        const size_t skipped = std::min(skipPending, w - r);
        skipPending -= skipped;
        r += skipped;
    }
    // A flush seen here may lie past `w` when it came in after `w` was read.
    const size_t n = r < w ? std::min(count, w - r) : 0;
    for (size_t done = 0; done < n;) {
        const size_t slot = (r + done) % capacityFrames;
        const size_t run = std::min(n - done, capacityFrames - slot);
        std::memcpy(out + done * 2, data.data() + slot * 2, run * 2 * sizeof(float));
        done += run;
    }
    readCount.store(r + n, std::memory_order_release);
    return n;
}

size_t RingBuffer::availableFrames() const {
    const size_t w = writeCount.load(std::memory_order_acquire);
    const size_t r = std::max(readCount.load(std::memory_order_acquire), flushTo.load(std::memory_order_acquire));
    return w > r ? w - r : 0;
}

}  // namespace quorvel
