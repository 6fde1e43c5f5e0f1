// Rebuilds the window asks for run on a worker; a start asked for meanwhile
// plays the newest player, and a pause before it is ready cancels it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/playback/playback_rig.h"
#include "app/support/audio_fixtures.h"
#include "kelvo/engine_rate.h"
#include "media/AudioFormats.h"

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

    // Into the library and the queue, as an import is.
    void addTrack(const juce::String& name) {
        const juce::File file = scratch.file(name);
        ASSERT_TRUE(qt::writeWav(file, qt::sine(330.0, kelvo::kEngineRate, static_cast<int>(kelvo::kEngineRate * 3), 2),
                                 kelvo::kEngineRate));
        juce::String error;
        ASSERT_TRUE(rig.catalogue.importFile(file, error)) << error;
        rig.queue.append({file.getFullPathName().toStdString()});
    }

    qt::ScratchFolder scratch;
    juce::AudioFormatManager formats;
    qt::PlaybackRig rig{formats};
};

TEST_F(BackgroundRebuild, AStartDuringARebuildPlaysTheNewestCatalogue) {
    addTrack("one.wav");
    rig.library.rebuildInBackground();
    // Asked for while the first rebuild may still run: served by one more.
    addTrack("two.wav");
    rig.library.rebuildInBackground();
    juce::String error;
    EXPECT_TRUE(rig.playback.start(error)) << error;
    EXPECT_TRUE(rig.playback.isPlaying()) << "the window shows playing at once";

    ASSERT_TRUE(waitFor([&] { return !rig.playback.isRebuilding() && rig.playback.ringBufferedFrames() > 0; }))
        << "the mix reaches the ring once the player is rebuilt and the first track decoded";
    EXPECT_TRUE(rig.playback.isPlaying());
    EXPECT_EQ(rig.playback.queuedCount(), 2) << "the rebuild read the queue as it was last asked";
    rig.playback.pause();
}

// An edit of the queue before the first start asks for a new player; a
// start waiting for the one under way then waits for that one.
TEST_F(BackgroundRebuild, AQueueEditWhileAStartWaitsKeepsTheStart) {
    addTrack("one.wav");
    rig.library.rebuildInBackground();
    juce::String error;
    ASSERT_TRUE(rig.playback.start(error)) << error;
    const juce::File two = scratch.file("two.wav");
    ASSERT_TRUE(qt::writeWav(two, qt::sine(330.0, kelvo::kEngineRate, static_cast<int>(kelvo::kEngineRate * 3), 2),
                             kelvo::kEngineRate));
    ASSERT_TRUE(rig.catalogue.importFile(two, error)) << error;
    rig.library.append({two.getFullPathName().toStdString()});
    ASSERT_TRUE(waitFor([&] { return !rig.playback.isRebuilding() && rig.playback.ringBufferedFrames() > 0; }));
    EXPECT_TRUE(rig.playback.isPlaying()) << "the start outlived the edit";
    EXPECT_EQ(rig.playback.queuedCount(), 2);
    rig.playback.pause();
}

TEST_F(BackgroundRebuild, APauseBeforeTheRebuildEndsCancelsTheStart) {
    addTrack("one.wav");
    rig.library.rebuildInBackground();
    juce::String error;
    EXPECT_TRUE(rig.playback.start(error)) << error;
    rig.playback.pause();
    ASSERT_TRUE(waitFor([&] { return !rig.playback.isRebuilding(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(rig.playback.isPlaying());
    EXPECT_TRUE(rig.playback.hasPlayer());
}

TEST_F(BackgroundRebuild, AStartThatFindsNothingPlayableEndsStoppedWithTheReason) {
    rig.library.rebuildInBackground();
    juce::String error;
    EXPECT_FALSE(rig.playback.start(error));
    ASSERT_TRUE(waitFor([&] { return !rig.playback.isRebuilding(); }));
    ASSERT_TRUE(waitFor([&] { return !rig.playback.isPlaying(); }));
    EXPECT_TRUE(error.isNotEmpty());
}

// The synchronous rebuild, used at start-up, waits for one under way rather
// than racing it.
TEST_F(BackgroundRebuild, ASynchronousRebuildComesAfterOneUnderWay) {
    addTrack("one.wav");
    rig.library.rebuildInBackground();
    addTrack("two.wav");
    juce::String error;
    EXPECT_TRUE(rig.library.rebuild(error)) << error;
    EXPECT_FALSE(rig.playback.isRebuilding());
    EXPECT_EQ(rig.playback.queuedCount(), 2);
}

}  // namespace
