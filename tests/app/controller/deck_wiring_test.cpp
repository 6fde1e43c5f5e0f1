// The decks in the window: the calibration sliders move the grid shown
// before anything is applied, the coloured waveform is measured once and
// kept for the next start, and the time shown follows the mix heard.
#include <gtest/gtest.h>

#include "app/controller/controller_home.h"
#include "app/controller/open_window.h"
#include "app/support/view_test_support.h"
#include "controller/MainComponent.h"
#include "ui/theme/Zh.h"

namespace qt = quorvel::test;
using quorvel::MainComponent;

namespace {

class DeckWiring : public qt::ControllerHome {
protected:
    std::unique_ptr<MainComponent> window() {
        auto c = std::make_unique<qt::OpenWindow>(properties);
        c->setSize(1100, 780);
        return c;
    }
};

TEST_F(DeckWiring, SlidersMoveTheGridShownBeforeItIsApplied) {
    placeSeedFilesInMusicFolder(2.0);
    auto c = window();
    ASSERT_TRUE(qt::clickButton(c->getQueue().getSeedButton()));
    c->updateDecks();
    quorvel::DeckComponent& now = c->getNowDeck();
    const std::string velvet = now.getTrackIdentity();
    ASSERT_FALSE(velvet.empty());
    const double stored = now.getCloseUp().getGrid().firstBeatSeconds;
    ASSERT_NEAR(stored, 0.467, 1e-9) << "the seed's first beat, uncalibrated";

    c->getQueue().setSelectedRow(0);
    quorvel::SettingsComponent& panel = c->getSettingsPanel();
    panel.getOffsetSlider().setValue(0.25, juce::sendNotificationSync);
    panel.getNudgeSlider().setValue(10.0, juce::sendNotificationSync);
    EXPECT_NEAR(now.getCloseUp().getGrid().firstBeatSeconds, 0.467 + 0.25 + 0.01, 1e-9) << "the close-up moves";
    EXPECT_NEAR(now.getWaveform().getGrid().firstBeatSeconds, 0.467 + 0.26, 1e-9) << "and the overview";
    EXPECT_EQ(c->getNextDeck().getCloseUp().getGrid().firstBeatSeconds,
              c->getNextDeck().getRecord().first_beat_s) << "another track's deck keeps its grid";
    const quorvel::TrackMeta* record = nullptr;
    for (const quorvel::TrackMeta& t : c->getServices().catalogue.tracks())
        if (t.identity() == velvet) record = &t;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->features.calibration.first_beat_offset_s, 0.0) << "nothing is applied";

    // Another track chosen: the sliders show its grid, and the first
    // track's deck goes back to its stored one.
    c->getQueue().setSelectedRow(1);
    EXPECT_NEAR(now.getCloseUp().getGrid().firstBeatSeconds, stored, 1e-9);
}

TEST_F(DeckWiring, TheColouredWaveformIsMeasuredOnceAndKeptForTheNextStart) {
    placeSeedFilesInMusicFolder(3.0);
    {
        auto c = window();
        ASSERT_TRUE(qt::clickButton(c->getQueue().getSeedButton()));
        c->updateDecks();
        ASSERT_TRUE(qt::runMessagesUntil(
            [&] { return c->getNowDeck().getWaveform().hasBands() && c->getNextDeck().getWaveform().hasBands(); },
            30000))
            << "both decks coloured once measured";
        EXPECT_EQ(c->getDeckFeed().bands().decodings(), 2);
        EXPECT_EQ(c->getNowDeck().getWaveform().getThumbnail().getTotalLength(), 0.0)
            << "the file was read for a one-colour picture as well";
    }
    auto again = window();
    again->updateDecks();
    EXPECT_TRUE(again->getNowDeck().getWaveform().hasBands()) << "read from the cache at once";
    EXPECT_TRUE(again->getNextDeck().getCloseUp().getGrid().hasBeats());
    EXPECT_EQ(again->getDeckFeed().bands().decodings(), 0) << "nothing decoded again for drawing";
}

// Playing, the deck's time is the heard position's: the mix enters the first
// track on its first beat (0.467 s into the seed's first file), so a few
// seconds in it reads those seconds past that beat; it runs between polls.
TEST_F(DeckWiring, TheTimeShownFollowsTheMixHeard) {
    placeSeedFilesInMusicFolder(40.0);
    auto c = window();
    ASSERT_TRUE(qt::clickButton(c->getQueue().getSeedButton()));
    c->onPlayPause();
    ASSERT_TRUE(qt::runMessagesUntil([&] { return c->getServices().playback.getState().heardFrame > 3.2 * 44100; },
                                     30000));
    c->updateDecks();
    const quorvel::PlaybackState s = c->getServices().playback.getState();
    const double heardSeconds = s.heardFrame / 44100.0;
    const double shown = c->getNowDeck().getCloseUp().getShownSeconds();
    EXPECT_NEAR(shown, 0.467 + heardSeconds, 0.05) << c->getNowDeck().getTimeText();
    EXPECT_TRUE(c->getNowDeck().getTimeText().startsWith(quorvel::zh("已播 0:03"))) << c->getNowDeck().getTimeText();
    const double later = c->getNowDeck().getCloseUp().secondsAt(juce::Time::getMillisecondCounterHiRes() + 250.0);
    EXPECT_GT(later, shown + 0.2) << "runs on between polls";
    c->onPlayPause();
}

}  // namespace
