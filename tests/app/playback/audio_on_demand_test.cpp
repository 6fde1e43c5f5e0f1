// The bridge holds decoded audio only for the tracks the mix needs soon: a
// queue of ten played through it, with the test draining it as the audio
// device would, only faster.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/playback/playback_rig.h"
#include "app/support/audio_fixtures.h"
#include "kelvo/engine_rate.h"
#include "media/AudioFormats.h"

namespace qt = quorvel::test;

namespace {

constexpr int kTracks = 10;
// 120 beats at 120 bpm, mixed out at beat 112: each leg lasts 56 s, well
// over the 30 s the player keeps behind for requests plus the 16 s it and
// the ring buffer ahead (a leg of 46 s left no room for a render a piece
// further ahead on a loaded machine), so the tracks that hold audio are at
// most the one heard, the one before it (still held for requests), and the
// ones up to three ahead (rendered and decoded ahead), and never all of
// those at once.
constexpr double kTrackSeconds = 60.1;
constexpr int kAutoDjPick = 3;

kelvo::TrackFeatures recordFor(const quorvel::TrackMeta& t, int i) {
    kelvo::TrackFeatures f = t.features;
    f.title = "Track " + std::to_string(i);
    f.artist = "Artist " + std::to_string(i);
    f.has_bpm = true;
    f.bpm = 120.0;
    f.analyser_version = 2;
    f.mix_out_beat = 112;
    f.energy = 5.0;
    // The last track and one early in the queue share a key: auto-DJ follows
    // the last with that one, long after its audio was let go.
    f.camelot = i == kTracks - 1 || i == kAutoDjPick ? "8A" : "1B";
    return f;
}

class AudioOnDemand : public ::testing::Test {
protected:
    void SetUp() override {
        quorvel::registerAudioFormats(formats);
        for (int i = 0; i < kTracks; ++i) {
            const juce::File file = scratch.file("track" + juce::String(i) + ".wav");
            const int frames = static_cast<int>(kTrackSeconds * kelvo::kEngineRate);
            ASSERT_TRUE(
                qt::writeWav(file, qt::sine(200.0 + 30.0 * i, kelvo::kEngineRate, frames, 2), kelvo::kEngineRate));
            juce::String error;
            ASSERT_TRUE(catalogue.importFile(file, error)) << error;
            const quorvel::TrackMeta& t = catalogue.tracks().back();
            ASSERT_TRUE(catalogue.adoptRecord(t.fileName, recordFor(t, i)));
        }
        quorvel::MixSettings settings;
        settings.autoDJ = true;
        juce::String error;
        ASSERT_TRUE(rig.mix.set(settings, error)) << error;
    }

    // Catalogue rows are queue positions until auto-DJ starts a new queue.
    int rowOf(const std::string& id) const {
        for (size_t i = 0; i < catalogue.tracks().size(); ++i)
            if (catalogue.tracks()[i].id == id) return static_cast<int>(i);
        return -1;
    }

    qt::ScratchFolder scratch;
    juce::AudioFormatManager formats;
    qt::PlaybackRig rig{formats};
    quorvel::Catalogue& catalogue = rig.catalogue;
    quorvel::MixPlayback& playback = rig.playback;
};

TEST_F(AudioOnDemand, OnlyTheTracksAroundTheOneHeardHoldAudioAndAutoDjDecodesItsChoiceAgain) {
    const std::string firstId = catalogue.tracks()[0].id;
    const std::string pickId = catalogue.tracks()[kAutoDjPick].id;
    EXPECT_TRUE(playback.idsHoldingAudio().empty()) << "nothing is decoded before a player names it";
    juce::String error;
    ASSERT_TRUE(rig.library.rebuild(error)) << error;
    rig.output.prepareToPlay(4096, kelvo::kEngineRate);
    ASSERT_TRUE(playback.start(error)) << error;

    juce::AudioBuffer<float> block(2, 4096);
    std::vector<bool> everHeld(kTracks, false);
    int lastHeardRow = 0;
    bool firstReleased = false;
    bool newQueueHeard = false;
    juce::int64 drained = 0;  // frames heard since the start
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!newQueueHeard && std::chrono::steady_clock::now() < giveUpAt) {
        // A device drains in real time, far slower than a track decodes:
        // draining on while the keeper decodes would reach a track sooner
        // than any listener can.
        if (playback.decodingNow() != juce::File() || playback.nextTrackDecoding()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Never more than is buffered: a short block would count as an underrun.
        const int frames = static_cast<int>(std::min<size_t>(playback.ringBufferedFrames(), 4096));
        if (frames > 0) {
            rig.output.getNextAudioBlock(juce::AudioSourceChannelInfo(&block, 0, frames));
            drained += frames;
        } else {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(2);  // auto-DJ's new queue is built there
        }

        // The state is the cached one while the feeder pulls: judged only
        // once it describes the frame just drained.
        quorvel::PlaybackState s = playback.getState();
        for (int tries = 0; tries < 100 && s.heardFrame != static_cast<double>(drained); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            s = playback.getState();
        }
        ASSERT_EQ(s.missingAudio, 0) << "a track began before its audio was decoded";
        const std::string heardId = s.currentId.toStdString();
        // Auto-DJ's new queue puts its choice first in the catalogue too.
        if (catalogue.tracks().front().id == pickId) {
            newQueueHeard = heardId == pickId;
            continue;
        }
        const int heard = rowOf(heardId);
        if (heard < 0 || s.heardFrame != static_cast<double>(drained)) continue;
        ASSERT_GE(heard, lastHeardRow) << "the queue went back before its end";
        lastHeardRow = heard;
        const std::vector<std::string> held = playback.idsHoldingAudio();
        EXPECT_LE(held.size(), 4u) << "while row " << heard << " is heard";
        for (const std::string& id : held) {
            const int row = rowOf(id);
            everHeld[static_cast<size_t>(row)] = true;
            // Looked ahead for as if queued after the last track.
            const bool autoDjChoice = row == kAutoDjPick && kTracks <= heard + 3;
            EXPECT_TRUE((row >= heard - 1 && row <= heard + 3) || autoDjChoice)
                << "row " << row << " holds audio while row " << heard << " is heard";
        }
        if (std::find(held.begin(), held.end(), firstId) == held.end() && heard > 0) firstReleased = true;
    }
    ASSERT_TRUE(newQueueHeard) << "the queue of ten and auto-DJ's next queue were not heard in time; last row heard "
                               << lastHeardRow;
    EXPECT_EQ(lastHeardRow, kTracks - 1) << "the first queue was heard to its end";
    for (int i = 0; i < kTracks; ++i) EXPECT_TRUE(everHeld[static_cast<size_t>(i)]) << "row " << i;
    EXPECT_TRUE(firstReleased) << "the first track's audio was never let go";
    EXPECT_EQ(playback.decodingsOf(pickId), 2) << "auto-DJ's choice is decoded again after it was let go";
    playback.pause();
}

}  // namespace
