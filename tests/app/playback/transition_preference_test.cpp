// The transition kind the user chose in the settings panel is the kind the
// mix plays; "structure" leaves the choice to the engine.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/playback/first_transition.h"
#include "app/playback/playback_rig.h"
#include "app/support/audio_fixtures.h"
#include "kelvo/engine_rate.h"
#include "media/AudioFormats.h"

namespace qt = quorvel::test;

namespace {

class TransitionPreference : public ::testing::Test {
protected:
    void SetUp() override {
        quorvel::registerAudioFormats(formats);
        for (const char* name : {"one.wav", "two.wav"}) {
            const juce::File file = scratch.file(name);
            ASSERT_TRUE(qt::writeWav(file,
                                     qt::sine(220.0, kelvo::kEngineRate, static_cast<int>(kelvo::kEngineRate * 30), 2),
                                     kelvo::kEngineRate));
            juce::String error;
            ASSERT_TRUE(rig.catalogue.importFile(file, error)) << error;
        }
    }

    qt::ScratchFolder scratch;
    juce::AudioFormatManager formats;
    qt::PlaybackRig rig{formats};
};

TEST_F(TransitionPreference, TheChosenKindIsTheKindPlayed) {
    struct Case {
        const char* chosen;
        const char* played;
    };
    // Files without analysis cannot be beat-matched: the engine's own
    // choice for them is a fade.
    for (const Case& c : {Case{"structure", "purefade"}, Case{"echo", "echo"}, Case{"hardcut", "hardcut"}}) {
        quorvel::MixSettings settings;
        settings.transitionType = c.chosen;
        juce::String error;
        EXPECT_TRUE(rig.mix.set(settings, error)) << error;
        EXPECT_TRUE(rig.library.rebuild(error)) << error;
        EXPECT_EQ(qt::playUntilFirstTransition(rig.playback, rig.output), c.played) << c.chosen;
    }
}

// The panel's change reaches the player it is made for, not only the next.
TEST_F(TransitionPreference, AChangeReachesTheBuiltPlayerWithoutARebuild) {
    juce::String error;
    ASSERT_TRUE(rig.library.rebuild(error)) << error;
    quorvel::MixSettings settings;
    settings.transitionType = "hardcut";
    settings.preBeats = 4;
    EXPECT_TRUE(rig.mix.set(settings, error)) << error;
    EXPECT_EQ(qt::playUntilFirstTransition(rig.playback, rig.output), "hardcut");
}

TEST_F(TransitionPreference, ANameThePlayerDoesNotKnowLeavesItsOwnChoiceAndSaysWhy) {
    quorvel::MixSettings settings;
    settings.transitionType = "ECHO";
    juce::String error;
    EXPECT_TRUE(rig.mix.set(settings, error)) << "no player yet to refuse it";
    EXPECT_FALSE(rig.library.rebuild(error));
    EXPECT_TRUE(error.contains("ECHO")) << error;
    EXPECT_TRUE(rig.playback.hasPlayer()) << "built all the same";
    juce::String again;
    EXPECT_FALSE(rig.mix.set(settings, again)) << "the built player refuses it too";
    EXPECT_TRUE(again.contains("ECHO")) << again;
    EXPECT_EQ(qt::playUntilFirstTransition(rig.playback, rig.output), "purefade");
}

}  // namespace
