// Where the decks say the track is heard: the state at the heard frame to
// the track's own time, the texts a deck shows for it, and the transition's
// window heard.
#include <gtest/gtest.h>

#include "app/support/view_test_support.h"
#include "controller/DeckFeed.h"
#include "kelvo/engine_rate.h"
#include "ui/theme/AmbrelLookAndFeel.h"
#include "ui/theme/Zh.h"

using quorvel::DeckFeed;
using quorvel::PlaybackState;
using quorvel::TrackMeta;
using quorvel::zh;

namespace {

constexpr double kRate = kelvo::kEngineRate;

// An unmeasured track gets analyser version 0 and no has_bpm, so the feed has no beat grid to
// place it on. The duration of 187.26 s lies behind the remaining times in the texts: 0.5 s heard
// leaves 186.76 s, shown as 3:06.
TrackMeta trackAt(double bpm, double firstBeat, bool measured = true) {
    TrackMeta t;
    t.id = "/music/night drive.flac";
    t.title = "Night Drive";
    t.duration = 187.26;
    t.measured = measured;
    t.bpm = bpm;
    t.features.analyser_version = measured ? 2 : 0;
    t.features.has_bpm = measured;
    t.features.bpm = bpm;
    t.features.first_beat_s = firstBeat;
    t.features.mix_in_beat = 32;
    return t;
}

// The mix reaches the track's beat number `beat`, counted from zero at its first beat, on
// beatFrame, and the listener is framesIntoBeat further on. Those frames are at the master tempo,
// not the track's own, so callers take them from framesPerBeat of the master bpm.
PlaybackState heardAt(int beat, double beatFrame, double framesIntoBeat, double masterBpm) {
    PlaybackState s;
    s.currentId = "/music/night drive.flac";
    s.masterBpm = masterBpm;
    s.beat = beat;
    s.beatFrame = static_cast<juce::int64>(beatFrame);
    s.heardFrame = beatFrame + framesIntoBeat;
    return s;
}

double framesPerBeat(double bpm) { return 60.0 / bpm * kRate; }

TEST(DeckTimes, ElapsedAndRemainingAtTheHeardFrame) {
    TrackMeta calibrated = trackAt(120.0, 0.5);
    // The calibrated grid starts at 0.5 + 0.1 = 0.6 s, so beat 200 falls at 0.6 + 200 * 60 / 122.4
    // = 98.64 s, shown as 1:38.
    calibrated.features.calibration.bpm_scale = 1.02;  // 122.4 bpm
    calibrated.features.calibration.first_beat_offset_s = 0.1;
    PlaybackState unmeasuredState;
    unmeasuredState.currentId = "x";
    unmeasuredState.legStartFrame = 1000000;
    // Without a grid the track's time is the frames heard since its leg started, divided by the
    // engine rate: 75.5 s here, whatever the beat fields say.
    unmeasuredState.heardFrame = 1000000 + 75.5 * kRate;
    struct Case {
        const char* what;
        TrackMeta track;
        PlaybackState state;
        double seconds;
        const char* text;
    };
    // Both times are cut to whole seconds, not rounded: 50.75 s reads 0:50 and the 136.51 s left
    // reads 2:16. In the last case beat 400 lies at 200.5 s, past the 187.26 s of the track, so
    // the remaining time stops at zero while the elapsed time runs on.
    const Case cases[] = {
        {"on the first beat", trackAt(120.0, 0.5), heardAt(0, 1000.0, 0.0, 120.0), 0.5, "已播 0:00  ·  剩余 3:06"},
        // Half a beat at 126 bpm heard is half a beat of the track's own.
        {"stretched to 126 bpm, half into beat 100", trackAt(120.0, 0.5),
         heardAt(100, 9.0e6, framesPerBeat(126.0) / 2, 126.0), 50.75, "已播 0:50  ·  剩余 2:16"},
        {"on the calibrated grid", calibrated, heardAt(200, 2.0e7, 0.0, 122.4), 0.6 + 200 * 60.0 / 122.4,
         "已播 1:38  ·  剩余 1:28"},
        {"unmeasured, from its leg's start", trackAt(0.0, 0.0, false), unmeasuredState, 75.5,
         "已播 1:15  ·  剩余 1:51"},
        {"past the end", trackAt(120.0, 0.5), heardAt(400, 9.0e6, 0.0, 120.0), 200.5, "已播 3:20  ·  剩余 0:00"},
    };
    quorvel::AmbrelLookAndFeel lookAndFeel;
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache{1};
    // One deck serves all the cases, so each setTrack and setReading must fully replace what the
    // case before left showing.
    quorvel::DeckComponent deck("NOW", formats, cache);
    for (const Case& c : cases) {
        const quorvel::DeckReading r = DeckFeed::readingOfHeard(c.state, c.track, true, 5000.0);
        EXPECT_NEAR(r.seconds, c.seconds, 1e-6) << c.what;
        deck.setTrack(&c.track, true);
        deck.setReading(r);
        EXPECT_EQ(deck.getTimeText(), zh(c.text)) << c.what;
    }
}

// Between polls the deck runs at the rate the track's audio is heard at.
TEST(DeckTimes, RunAtTheTempoHeard) {
    const TrackMeta track = trackAt(120.0, 0.5);
    const quorvel::DeckReading playing = DeckFeed::readingOfHeard(heardAt(10, 1.0e6, 0.0, 126.0), track, true, 0.0);
    // The rate is track seconds per second of the mix: a 120 bpm track heard at 126 bpm passes
    // 1.05 s of its audio each second.
    EXPECT_DOUBLE_EQ(playing.rate, 126.0 / 120.0);
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache{1};
    quorvel::DeckComponent deck("NOW", formats, cache);
    deck.setTrack(&track, true);
    deck.setReading(playing);
    EXPECT_EQ(deck.getTimeText(), zh("已播 0:05  ·  剩余 3:01"));
    // The reading was taken at 0 ms, so showing 10000 ms carries it from 5.5 s to 5.5 + 10 * 1.05
    // = 16.0 s without a new poll.
    deck.getCloseUp().showAt(10000.0);  // ten seconds of the mix later: 10.5 s of the track
    EXPECT_EQ(deck.getTimeText(), zh("已播 0:16  ·  剩余 2:51"));
    EXPECT_EQ(DeckFeed::readingOfHeard(heardAt(10, 1.0e6, 0.0, 126.0), track, false, 0.0).rate, 0.0)
        << "paused: still";
}

// In a window both decks show the kind and how many of its beats were heard;
// the track to come runs in from its mix-in point.
TEST(DeckTimes, TheTransitionWindowHeard) {
    const TrackMeta outgoing = trackAt(120.0, 0.5);
    TrackMeta incoming = trackAt(125.0, 0.2);
    incoming.id = "/music/glass.flac";
    // The window opens on beat 300 of the outgoing track, and the listener is three of its eight
    // beats in, all counted at the master's 124 bpm.
    PlaybackState s = heardAt(300, 2.0e7, 3 * framesPerBeat(124.0), 124.0);
    s.windowFrames = static_cast<juce::int64>(8 * framesPerBeat(124.0));
    s.lastTransition = "lowend";
    s.lastWindowBeats = 8;

    const quorvel::DeckReading now = DeckFeed::readingOfHeard(s, outgoing, true, 0.0);
    EXPECT_EQ(now.transitionKind, "lowend");
    // The window's length was cut to whole frames above, so the share is compared more loosely
    // than the seconds.
    EXPECT_NEAR(now.windowShare, 3.0 / 8.0, 1e-5);
    EXPECT_NEAR(now.seconds, 0.5 + 303 * 0.5, 1e-6) << "the outgoing track runs on through the window";
    const quorvel::DeckReading next = DeckFeed::readingOfNext(s, incoming, true, 0.0);
    // Beat 32 of the 125 bpm track lies at 0.2 + 32 * 0.48 = 15.56 s. The three beats heard last
    // 1.4516 s of the mix, which at 124/125 of its speed is 1.44 s of the track, giving 17.0 s.
    EXPECT_NEAR(next.seconds, 0.2 + 32 * 0.48 + 3 * 60.0 / 124.0 * 124.0 / 125.0, 1e-6);
    EXPECT_NEAR(next.rate, 124.0 / 125.0, 1e-9);

    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache{1};
    quorvel::DeckComponent deck("NOW", formats, cache);
    deck.setTrack(&outgoing, true);
    deck.setReading(now);
    EXPECT_EQ(deck.getTransitionText(), zh("过渡 lowend  3/8 拍"));
    // The extra millisecond puts the time just past the sixth beat, so a rounding error cannot
    // leave the count at five.
    deck.getCloseUp().showAt(3.0 * 60.0 / 124.0 * 1000.0 + 1.0);  // three beats on
    EXPECT_EQ(deck.getTransitionText(), zh("过渡 lowend  6/8 拍"));

    // The kind and the beat count of the transition stay set; a window length of zero alone must
    // clear the line.
    s.windowFrames = 0;
    deck.setReading(DeckFeed::readingOfHeard(s, outgoing, true, 0.0));
    EXPECT_EQ(deck.getTransitionText(), "") << "no window, no line";
    EXPECT_NEAR(DeckFeed::readingOfNext(s, incoming, true, 0.0).seconds, 0.2 + 32 * 0.48, 1e-9)
        << "before the window the track to come waits at its mix-in point";
}

}  // namespace
