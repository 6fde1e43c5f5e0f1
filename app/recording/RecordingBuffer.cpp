/*
 * Moves stereo frames from one producer to one consumer through a ring whose slots are running
 * totals modulo the capacity. A refused block leaves no samples, only a length that later becomes
 * a gap record at the write total where it belongs. pop merges the two: samples up to the next
 * gap, then that many zeros. The producer publishes a gap before the samples that follow it, and
 * pop loads the write total before it looks at gaps, so it cannot pass one unseen.
 */
#include "recording/RecordingBuffer.h"

#include <algorithm>

namespace quorvel {

RecordingBuffer::RecordingBuffer(size_t capacityFrames_)
    : data(capacityFrames_ * 2, 0.0f), capacityFrames(capacityFrames_) {}

bool RecordingBuffer::push(const float* left, const float* right, size_t frames) {
    offered.store(offered.load(std::memory_order_relaxed) + frames, std::memory_order_release);
    const uint64_t w = writeCount.load(std::memory_order_relaxed);
    const uint64_t r = readCount.load(std::memory_order_acquire);
    const uint64_t g = gapsWritten.load(std::memory_order_relaxed);
    // A gap waits for a free slot, and the block after it waits with it: a
    // block written before its gap was placed would be heard too early.
    const bool gapPlaced = pendingGap == 0 || g - gapsRead.load(std::memory_order_acquire) < kGapSlots;
    // The totals only grow, so w - r is what is stored: with a capacity of 8, w = 10 and r = 4,
    // two slots are free and a block of 3 is refused.
    if (frames > capacityFrames - (w - r) || !gapPlaced) {
        pendingGap += frames;
        dropped.store(dropped.load(std::memory_order_relaxed) + frames, std::memory_order_release);
        return false;
    }
    if (pendingGap > 0) {
        // Refusals in a row share one record: two blocks of 512 dropped before this one give 1024
        // frames at w.
        gaps[g % kGapSlots] = {w, pendingGap};
        gapsWritten.store(g + 1, std::memory_order_release);
        pendingGap = 0;
    }
    for (size_t i = 0; i < frames; ++i) {
        float* slot = data.data() + ((w + i) % capacityFrames) * 2;
        slot[0] = left[i];
        slot[1] = right != nullptr ? right[i] : left[i];
    }
    writeCount.store(w + frames, std::memory_order_release);
    return true;
}

void RecordingBuffer::producerDone() {
    const uint64_t g = gapsWritten.load(std::memory_order_relaxed);
    if (pendingGap == 0 || g - gapsRead.load(std::memory_order_acquire) >= kGapSlots) return;
    gaps[g % kGapSlots] = {writeCount.load(std::memory_order_relaxed), pendingGap};
    gapsWritten.store(g + 1, std::memory_order_release);
    pendingGap = 0;
}

size_t RecordingBuffer::pop(float* out, size_t maxFrames) {
    size_t given = 0;
    uint64_t r = readCount.load(std::memory_order_relaxed);
    const uint64_t w = writeCount.load(std::memory_order_acquire);
    while (given < maxFrames) {
        if (silenceOwed > 0) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(silenceOwed, maxFrames - given));
            std::fill(out + given * 2, out + (given + n) * 2, 0.0f);
            silenceOwed -= n;
            given += n;
            continue;
        }
        // Frames up to the next gap, then the gap.
        uint64_t until = w;
        const uint64_t gr = gapsRead.load(std::memory_order_relaxed);
        if (gr < gapsWritten.load(std::memory_order_acquire)) {
            const Gap& gap = gaps[gr % kGapSlots];
            if (gap.at <= r) {
                silenceOwed = gap.frames;
                // Frees the slot for the producer, so the length had to be copied out first.
                gapsRead.store(gr + 1, std::memory_order_release);
                continue;
            }
            // With r = 100, w = 110 and a gap of 2 at 103, a pop of 6 gives 3 frames, 2 of
            // silence, then 1 frame.
            until = std::min(until, gap.at);
        }
        if (r >= until) break;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(until - r, maxFrames - given));
        for (size_t i = 0; i < n; ++i) {
            const float* slot = data.data() + ((r + i) % capacityFrames) * 2;
            out[(given + i) * 2] = slot[0];
            out[(given + i) * 2 + 1] = slot[1];
        }
        r += n;
        given += n;
        readCount.store(r, std::memory_order_release);
    }
    return given;
}

}  // namespace quorvel
