// The keeper decodes the wanted tracks soonest first, keeps only those, and
// tries a failed one again only after it stopped being wanted.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "playback/AudioKeeper.h"

using quorvel::AudioKeeper;

namespace {

// Decodes instantly ("bad" fails), records the order, and can be held back
// to show what the keeper does meanwhile.
struct Decodings {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> order;
    std::vector<std::string> ready;
    bool holding = false;

    AudioKeeper::Decoder decoder() {
        return [this](const std::string& id, std::vector<float>& samples) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [this] { return !holding; });
            order.push_back(id);
            samples.assign(4, 0.5f);
            return id != "bad";
        };
    }
    AudioKeeper::Ready readyFunction() {
        return [this](const std::string& id, const AudioKeeper::Audio&) {
            const std::lock_guard<std::mutex> lock(mutex);
            ready.push_back(id);
            changed.notify_all();
        };
    }
    void release() {
        const std::lock_guard<std::mutex> lock(mutex);
        holding = false;
        changed.notify_all();
    }
    bool waitForReady(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return ready.size() >= count; });
    }
};

TEST(AudioKeeper, DecodesSoonestFirstAndKeepsOnlyWhatIsWanted) {
    Decodings d;
    d.holding = true;
    AudioKeeper keeper(d.decoder(), d.readyFunction());
    keeper.want({"a", "b", "c"});
    keeper.want({"c", "a"});  // "b" is not wanted any more; "c" comes first now
    d.release();
    ASSERT_TRUE(d.waitForReady(2));
    // The worker may have taken "a" before the second list came in.
    EXPECT_TRUE(d.order == (std::vector<std::string>{"c", "a"}) || d.order == (std::vector<std::string>{"a", "c"}))
        << d.order.size();
    EXPECT_EQ(keeper.heldIds(), (std::vector<std::string>{"a", "c"}));
    ASSERT_NE(keeper.audioOf("a"), nullptr);
    EXPECT_EQ(keeper.audioOf("b"), nullptr);

    const AudioKeeper::Audio stillRead = keeper.audioOf("a");
    keeper.want({"c"});
    EXPECT_EQ(keeper.heldIds(), std::vector<std::string>{"c"});
    EXPECT_EQ(stillRead->size(), 4u) << "a reader keeps what it holds after the keeper let go";
    keeper.want({"c", "a"});
    ASSERT_TRUE(d.waitForReady(3));
    EXPECT_EQ(keeper.decodings("a"), 2) << "audio let go is decoded again when wanted again";
    EXPECT_EQ(keeper.decodings("c"), 1);
}

TEST(AudioKeeper, AFailedTrackIsTriedAgainOnlyAfterItWasNotWanted) {
    Decodings d;
    AudioKeeper keeper(d.decoder(), d.readyFunction());
    keeper.want({"bad", "a"});
    ASSERT_TRUE(d.waitForReady(2));
    EXPECT_TRUE(keeper.failed("bad"));
    EXPECT_EQ(keeper.heldIds(), std::vector<std::string>{"a"});
    keeper.want({"bad", "a", "b"});
    ASSERT_TRUE(d.waitForReady(3));
    EXPECT_EQ(keeper.decodings("bad"), 1) << "still wanted: not tried again and again";
    keeper.want({"a"});
    EXPECT_FALSE(keeper.failed("bad"));
    keeper.want({"bad"});
    ASSERT_TRUE(d.waitForReady(4));
    EXPECT_EQ(keeper.decodings("bad"), 2);
}

}  // namespace
