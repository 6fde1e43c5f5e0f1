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

kelvo::TrackFeatures recordFor(const quorvel::TrackMeta& t, int i) {
    kelvo::TrackFeatures f = t.features;
    f.title = "Track " + std::to_string(i);
    f.artist = "Artist " + std::to_string(i);
    f.has_bpm = true;
    f.bpm = 120.0;
    f.analyser_version = 2;
    f.mix_out_beat = 112;
    f.energy = 5.0;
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

// The queue is the ten rows in order; auto-DJ then follows them with the
// track heard longest ago (every other one is recent), the first: the track
// at queue position q is row q % 10.
TEST_F(AudioOnDemand, OnlyTheTracksAroundTheOneHeardHoldAudioAndAutoDjDecodesItsChoiceAgain) {
    const std::string firstId = catalogue.tracks()[0].id;
    EXPECT_TRUE(playback.idsHoldingAudio().empty()) << "nothing is decoded before a player names it";
    juce::String error;
    ASSERT_TRUE(rig.library.rebuild(error)) << error;
    rig.output.prepareToPlay(4096, kelvo::kEngineRate);
    ASSERT_TRUE(playback.start(error)) << error;

    juce::AudioBuffer<float> block(2, 4096);
    std::vector<bool> everHeld(kTracks, false);
    int lastHeardPos = 0;
    bool firstReleased = false;
    bool pickHeard = false;
    juce::int64 drained = 0;  // frames heard since the start
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!pickHeard && std::chrono::steady_clock::now() < giveUpAt) {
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
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        // The state is the cached one while the feeder pulls: judged only
        // once it describes the frame just drained.
        quorvel::PlaybackState s = playback.getState();
        for (int tries = 0; tries < 100 && s.heardFrame != static_cast<double>(drained); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            s = playback.getState();
        }
        ASSERT_EQ(s.missingAudio, 0) << "a track began before its audio was decoded";
        if (s.heardFrame != static_cast<double>(drained) || s.queuePos < 0) continue;
        const int heard = s.queuePos;
        ASSERT_GE(heard, lastHeardPos) << "the queue went back";
        lastHeardPos = heard;
        ASSERT_EQ(rowOf(s.currentId.toStdString()), heard % kTracks) << "at queue position " << heard;
        if (heard == kTracks) {
            pickHeard = true;
            EXPECT_EQ(s.transitionsRendered, kTracks) << "mixed in by the tenth transition, not a queue begun again";
            continue;
        }
        const std::vector<std::string> held = playback.idsHoldingAudio();
        EXPECT_LE(held.size(), 4u) << "while queue position " << heard << " is heard";
        for (const std::string& id : held) {
            const int row = rowOf(id);
            everHeld[static_cast<size_t>(row)] = true;
            bool near = false;
            for (int pos = heard - 1; pos <= heard + 3; ++pos) near = near || (pos >= 0 && pos % kTracks == row);
            EXPECT_TRUE(near) << "row " << row << " holds audio while queue position " << heard << " is heard";
        }
        if (std::find(held.begin(), held.end(), firstId) == held.end() && heard > 0) firstReleased = true;
    }
    ASSERT_TRUE(pickHeard) << "the queue of ten and auto-DJ's first pick were not heard in time; last position heard "
                           << lastHeardPos;
    for (int i = 0; i < kTracks; ++i) EXPECT_TRUE(everHeld[static_cast<size_t>(i)]) << "row " << i;
    EXPECT_TRUE(firstReleased) << "the first track's audio was never let go";
    EXPECT_EQ(playback.decodingsOf(firstId), 2) << "auto-DJ's pick is decoded again after it was let go";
    playback.pause();
}

}  // namespace
