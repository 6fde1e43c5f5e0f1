// The library and the mix joined: a track whose file stopped decoding after
// it was imported is marked missing in the library, the views are told, and
// the mix moves on to the next track instead of playing silence.
#include <gtest/gtest.h>

#include "app/playback/playback_rig.h"
#include "app/support/audio_fixtures.h"
#include "app/support/view_test_support.h"
#include "kelvo/engine_rate.h"
#include "media/AudioFormats.h"

namespace qt = quorvel::test;

namespace {

TEST(LibraryPlayback, AFileThatNoLongerDecodesIsMarkedMissingAndTheMixMovesOn) {
    qt::ScratchFolder scratch;
    juce::AudioFormatManager formats;
    quorvel::registerAudioFormats(formats);
    qt::PlaybackRig rig(formats);
    int rowsChanged = 0;
    rig.library.onRowsChanged = [&] { ++rowsChanged; };

    const int frames = static_cast<int>(20 * kelvo::kEngineRate);
    for (const char* name : {"spoilt.wav", "sound.wav"}) {
        const juce::File file = scratch.file(name);
        ASSERT_TRUE(qt::writeWav(file, qt::sine(330.0, kelvo::kEngineRate, frames, 2), kelvo::kEngineRate));
        juce::String error;
        ASSERT_TRUE(rig.catalogue.importFile(file, error)) << error;
    }
    // Its header was read at import; by the time the mix needs it, its bytes are gone.
    const juce::MemoryBlock noise = qt::randomBytes(4096, 7);
    ASSERT_TRUE(scratch.file("spoilt.wav").replaceWithData(noise.getData(), noise.getSize()));

    juce::String error;
    ASSERT_TRUE(rig.library.rebuild(error)) << error;
    rig.output.prepareToPlay(512, kelvo::kEngineRate);
    ASSERT_TRUE(rig.playback.start(error)) << error;
    juce::AudioBuffer<float> block(2, 512);
    const auto heard = [&] { return rig.playback.getState().currentId.toStdString(); };
    const std::string sound = scratch.file("sound.wav").getFullPathName().toStdString();
    EXPECT_TRUE(qt::runMessagesUntil(
        [&] {
            if (rig.playback.ringBufferedFrames() >= 512)
                rig.output.getNextAudioBlock(juce::AudioSourceChannelInfo(&block, 0, 512));
            return rig.catalogue.tracks()[0].missing && heard() == sound && block.getMagnitude(0, 512) > 0.1f;
        },
        30000))
        << "missing: " << rig.catalogue.tracks()[0].missing << ", heard: " << heard();
    EXPECT_FALSE(rig.catalogue.tracks()[1].missing);
    EXPECT_GE(rowsChanged, 1) << "the views were told";
    rig.playback.pause();
}

}  // namespace
