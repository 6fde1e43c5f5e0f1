// Rebuilds the window asks for run on a worker; a start asked for meanwhile
// plays the newest player, and a pause before it is ready cancels it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/support/audio_fixtures.h"
#include "kelvo/engine_rate.h"
#include "media/AudioFormats.h"
#include "playback/EngineAdapter.h"

using quorvel::EngineAdapter;
namespace qt = quorvel::test;

namespace {

// Polls every 2 ms for up to a minute. The condition is evaluated once more on return, so it must
// stay true once met, and one met during the last sleep still counts. No message loop runs here:
// other threads must bring the condition about.
bool waitFor(const std::function<bool()>& done) {
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < giveUpAt)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

class BackgroundRebuild : public ::testing::Test {
protected:
    void SetUp() override { quorvel::registerAudioFormats(formats); }

    // A failed ASSERT leaves only this helper, not the test that called it, which then goes on
    // without the track.
    void addTrack(const juce::String& name) {
        const juce::File file = scratch.file(name);
        ASSERT_TRUE(qt::writeWav(file, qt::sine(330.0, kelvo::kEngineRate, static_cast<int>(kelvo::kEngineRate * 3), 2),
                                 kelvo::kEngineRate));
        juce::String error;
        ASSERT_TRUE(adapter.importFile(file, error)) << error;
    }

    qt::ScratchFolder scratch;
    juce::AudioFormatManager formats;
    // Declared last, so it is destroyed first, while the format manager it was built with and the
    // folder holding its files still exist.
    EngineAdapter adapter{formats};
};

TEST_F(BackgroundRebuild, AStartDuringARebuildPlaysTheNewestCatalogue) {
    addTrack("one.wav");
    adapter.rebuildPlayerInBackground();
    // Asked for while the first rebuild may still run: served by one more.
    addTrack("two.wav");
    adapter.rebuildPlayerInBackground();
    juce::String error;
    EXPECT_TRUE(adapter.startPlayback(error)) << error;
    EXPECT_TRUE(adapter.isPlaying()) << "the window shows playing at once";

    // Both parts are needed: the rebuild can be over while the ring is still empty.
    ASSERT_TRUE(waitFor([&] { return !adapter.isRebuilding() && adapter.ringBufferedFrames() > 0; }))
        << "the mix reaches the ring once the player is rebuilt and the first track decoded";
    EXPECT_TRUE(adapter.isPlaying());
    EXPECT_EQ(adapter.queuedCount.load(), 2) << "the rebuild read the catalogue as it was last asked";
    adapter.pausePlayback();
}

TEST_F(BackgroundRebuild, APauseBeforeTheRebuildEndsCancelsTheStart) {
    addTrack("one.wav");
    adapter.rebuildPlayerInBackground();
    juce::String error;
    EXPECT_TRUE(adapter.startPlayback(error)) << error;
    adapter.pausePlayback();
    ASSERT_TRUE(waitFor([&] { return !adapter.isRebuilding(); }));
    // Leaves time for a start that was wrongly kept to show itself; checked at once, isPlaying()
    // could be false merely because that start had not happened yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(adapter.isPlaying());
    // The pause drops the start, not the rebuild, whose player is kept.
    EXPECT_TRUE(adapter.hasPlayer());
}

TEST_F(BackgroundRebuild, AStartThatFindsNothingPlayableEndsStoppedWithTheReason) {
    adapter.rebuildPlayerInBackground();
    juce::String error;
    // No track was added, so the catalogue is empty.
    EXPECT_FALSE(adapter.startPlayback(error));
    ASSERT_TRUE(waitFor([&] { return !adapter.isRebuilding(); }));
    ASSERT_TRUE(waitFor([&] { return !adapter.isPlaying(); }));
    EXPECT_TRUE(error.isNotEmpty());
}

// The synchronous rebuild, used at start-up, waits for one under way rather
// than racing it.
TEST_F(BackgroundRebuild, ASynchronousRebuildComesAfterOneUnderWay) {
    addTrack("one.wav");
    adapter.rebuildPlayerInBackground();
    addTrack("two.wav");
    juce::String error;
    EXPECT_TRUE(adapter.rebuildPlayer(error)) << error;
    // Checked without waiting, so rebuildPlayer() itself must have outlasted the background
    // rebuild.
    EXPECT_FALSE(adapter.isRebuilding());
    EXPECT_EQ(adapter.queuedCount.load(), 2);
}

}  // namespace
