// The audio thread's hand-off to the recording's writer: nothing waits, a
// block that does not fit is lost whole and counted, and silence of its
// length takes its place, so what follows keeps its time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "recording/RecordingBuffer.h"

using quorvel::RecordingBuffer;

namespace {

// Frame i of the stream is (i + 1, -(i + 1)): never silence, and its place
// can be read off it.
std::vector<float> block(size_t first, size_t frames, std::vector<float>& right) {
    std::vector<float> left(frames);
    right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = static_cast<float>(first + i + 1);
        right[i] = -left[i];
    }
    return left;
}

std::vector<float> popAll(RecordingBuffer& b, size_t chunk) {
    std::vector<float> out, part(chunk * 2);
    for (size_t n; (n = b.pop(part.data(), chunk)) > 0;) out.insert(out.end(), part.begin(), part.begin() + n * 2);
    return out;
}

}  // namespace

TEST(RecordingBuffer, ABlockThatDoesNotFitComesOutAsSilenceInItsPlace) {
    struct Case {
        const char* what;
        std::vector<bool> fits;  // per 100-frame block pushed before the reader reads
        bool dropLast;           // a last block dropped after those, then the producer done
    };
    for (const Case& c : {Case{"one lost between two kept", {true, true, false}, false},
                          Case{"two lost in a row", {true, true, false, false}, false},
                          Case{"lost at the very end", {true, true}, true}}) {
        RecordingBuffer b(250);
        size_t first = 0;
        std::vector<float> expected;
        std::vector<float> right;
        for (size_t k = 0; k < c.fits.size(); ++k) {
            // A block fits while there is room; after a drop, the reader reads
            // what is there so the next one fits again.
            const std::vector<float> left = block(first, 100, right);
            const bool kept = b.push(left.data(), right.data(), 100);
            EXPECT_EQ(kept, static_cast<bool>(c.fits[k])) << c.what << ", block " << k;
            for (size_t i = 0; i < 100; ++i) {
                expected.push_back(kept ? left[i] : 0.0f);
                expected.push_back(kept ? right[i] : 0.0f);
            }
            first += 100;
        }
        std::vector<float> got = popAll(b, 64);
        // Room again: the block after the loss lands after its silence.
        const std::vector<float> next = block(first, 100, right);
        if (c.dropLast) {
            std::vector<float> filler = block(0, 250, right);
            ASSERT_TRUE(b.push(filler.data(), nullptr, 250));
            for (size_t i = 0; i < 250; ++i) expected.insert(expected.end(), {filler[i], filler[i]});
            EXPECT_FALSE(b.push(next.data(), right.data(), 100)) << c.what;
            b.producerDone();
            expected.insert(expected.end(), 200, 0.0f);
        } else {
            ASSERT_TRUE(b.push(next.data(), right.data(), 100)) << c.what;
            for (size_t i = 0; i < 100; ++i) expected.insert(expected.end(), {next[i], right[i]});
        }
        const std::vector<float> rest = popAll(b, 64);
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(got, expected) << c.what;
        EXPECT_EQ(b.framesOffered() * 2, expected.size()) << c.what;
    }
}

// A producer at a device's pace against a reader that stalls now and then:
// every frame comes out once, in order, at its place, or as the silence of
// a block counted as dropped.
TEST(RecordingBuffer, ProducerAndSlowReaderOnTwoThreadsKeepEveryFrameInItsPlace) {
    constexpr size_t kBlock = 256, kBlocks = 2000;
    RecordingBuffer b(kBlock * 12);
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::vector<float> right;
        for (size_t k = 0; k < kBlocks; ++k) {
            const std::vector<float> left = block(k * kBlock, kBlock, right);
            b.push(left.data(), right.data(), kBlock);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done = true;
    });
    std::vector<float> got, part(300 * 2);
    size_t reads = 0;
    for (;;) {
        const bool last = done.load();
        for (size_t n; (n = b.pop(part.data(), 300)) > 0;) {
            got.insert(got.end(), part.begin(), part.begin() + n * 2);
            // Stalls long enough for the buffer to fill now and then.
            if (++reads % 40 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (last) break;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    producer.join();
    b.producerDone();
    for (size_t n; (n = b.pop(part.data(), 300)) > 0;) got.insert(got.end(), part.begin(), part.begin() + n * 2);

    ASSERT_EQ(got.size(), kBlocks * kBlock * 2) << "one frame out for every frame offered";
    size_t silent = 0;
    for (size_t i = 0; i < kBlocks * kBlock; ++i) {
        const float l = got[i * 2], r = got[i * 2 + 1];
        if (l == 0.0f && r == 0.0f) {
            ++silent;
            continue;
        }
        ASSERT_EQ(l, static_cast<float>(i + 1)) << "frame " << i << " out of its place";
        ASSERT_EQ(r, -l) << "frame " << i;
    }
    EXPECT_EQ(silent, b.framesDropped());
    EXPECT_EQ(silent % kBlock, 0u) << "blocks are lost whole";
    EXPECT_GT(b.framesDropped(), 0u) << "the reader's stalls were meant to overflow the buffer";
    EXPECT_LT(b.framesDropped(), kBlocks * kBlock / 2);
}
