// The ring between the feeder and the device: a flush drops exactly what was
// written before it, even when the consumer applies it late, and the totals
// let the bridge tell which player frame is being heard.
#include "playback/RingBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Frames whose left sample is their number, so a read shows where it came from.
std::vector<float> numbered(float from, size_t count) {
    std::vector<float> frames(count * 2);
    for (size_t i = 0; i < count; ++i) frames[i * 2] = frames[i * 2 + 1] = from + static_cast<float>(i);
    return frames;
}

std::vector<float> readLeft(quorvel::RingBuffer& ring, size_t count, bool& flushed) {
    std::vector<float> out(count * 2, -1.0f);
    const size_t n = ring.read(out.data(), count, flushed);
    std::vector<float> left;
    for (size_t i = 0; i < n; ++i) left.push_back(out[i * 2]);
    return left;
}

TEST(RingBuffer, FlushDropsWhatCameBeforeItAndKeepsWhatCameAfter) {
    quorvel::RingBuffer ring(16);
    ring.write(numbered(0, 10).data(), 10);
    bool flushed = true;
    EXPECT_EQ(readLeft(ring, 4, flushed), (std::vector<float>{0, 1, 2, 3}));
    EXPECT_FALSE(flushed);

    EXPECT_EQ(ring.requestFlush(), 10u) << "the flush lies at the write total";
    EXPECT_EQ(ring.availableFrames(), 0u) << "a pending flush counts as done";
    ring.write(numbered(100, 3).data(), 3);
    EXPECT_EQ(ring.availableFrames(), 3u);

    EXPECT_EQ(readLeft(ring, 8, flushed), (std::vector<float>{100, 101, 102}));
    EXPECT_TRUE(flushed) << "the reader is told, so it can fade in";
    EXPECT_EQ(ring.readTotal(), 13u);
    EXPECT_EQ(ring.writeTotal(), 13u);
    EXPECT_EQ(readLeft(ring, 8, flushed), std::vector<float>{});
    EXPECT_FALSE(flushed) << "one flush is applied once";
}

// A request served at the heard frame: the fresh audio goes on from there,
// but the device played on while the transition was rendered. What it
// played then is not played again from the fresh audio, whether the fresh
// frames are there when the flush takes effect or come after.
TEST(RingBuffer, AFlushResumingAtTheHeardFrameSkipsWhatWasHeardMeanwhile) {
    for (const bool writtenBeforeTheRead : {true, false}) {
        SCOPED_TRACE(writtenBeforeTheRead ? "fresh frames there" : "fresh frames after");
        quorvel::RingBuffer ring(32);
        ring.write(numbered(0, 10).data(), 10);
        bool flushed = false;
        readLeft(ring, 4, flushed);
        const size_t heardAt = ring.readTotal();  // frame 4 is heard next: the fresh audio starts there
        EXPECT_EQ(readLeft(ring, 3, flushed), (std::vector<float>{4, 5, 6})) << "played while rendering";
        EXPECT_EQ(ring.requestFlushResumingAt(heardAt), 10u);
        if (writtenBeforeTheRead) ring.write(numbered(104, 10).data(), 10);
        std::vector<float> heard = readLeft(ring, 5, flushed);
        EXPECT_TRUE(flushed);
        if (!writtenBeforeTheRead) {
            EXPECT_TRUE(heard.empty());
            ring.write(numbered(104, 10).data(), 10);
            heard = readLeft(ring, 5, flushed);
            EXPECT_FALSE(flushed);
        }
        EXPECT_EQ(heard, (std::vector<float>{107, 108, 109, 110, 111})) << "frame 7 follows frame 6";
        EXPECT_EQ(ring.readTotal(), 10u + 3u + 5u) << "the skipped frames count as read: they were heard";
    }
    // A plain flush skips nothing of what follows it.
    quorvel::RingBuffer ring(32);
    ring.write(numbered(0, 10).data(), 10);
    bool flushed = false;
    readLeft(ring, 4, flushed);
    ring.requestFlush();
    ring.write(numbered(100, 4).data(), 4);
    EXPECT_EQ(readLeft(ring, 8, flushed), (std::vector<float>{100, 101, 102, 103}));
}

TEST(RingBuffer, WritesWrapAroundAndNeverOverrunTheReader) {
    quorvel::RingBuffer ring(8);
    EXPECT_EQ(ring.write(numbered(0, 6).data(), 6), 6u);
    bool flushed = false;
    readLeft(ring, 5, flushed);
    EXPECT_EQ(ring.write(numbered(6, 10).data(), 10), 7u) << "only the free slots are written";
    EXPECT_EQ(readLeft(ring, 8, flushed), (std::vector<float>{5, 6, 7, 8, 9, 10, 11, 12}));
}

}  // namespace
