/*
 * Drives a deck view with hand-made track records and checks its two text lines, its waveform and
 * its rendered pixels. The fixture writes a real one-second audio file, because the waveform loads
 * the file named by the record's id. Tests pass a record to the deck, then read back the text,
 * file, progress and marker it settled on. Several tests call the deck repeatedly on purpose,
 * since what survives from one record to the next is part of what they check.
 */
#include <gtest/gtest.h>

#include "app/support/audio_fixtures.h"
#include "app/support/view_test_support.h"
#include "kelvo/engine_rate.h"
#include "media/AudioFormats.h"
#include "ui/theme/AmbrelColours.h"
#include "ui/theme/AmbrelLookAndFeel.h"
#include "ui/theme/Zh.h"
#include "ui/views/DeckComponent.h"

using quorvel::AmbrelColours;
using quorvel::TrackMeta;
namespace qt = quorvel::test;
using quorvel::zh;

namespace {

constexpr int kWidth = 360, kHeight = 160;
// The deck's rows inside its 8 px margin: heading 16, track line 24, info 18.
const juce::Rectangle<int> kTrackLineRow(8, 24, kWidth - 16, 24);
// The rows stack from the margin: the heading ends at 8 + 16 = 24, the track line at 24 + 24 = 48,
// where this row starts. Pixel counts are taken inside these rectangles, so they must follow the
// deck's layout.
const juce::Rectangle<int> kInfoLineRow(8, 48, kWidth - 16, 18);

class DeckView : public ::testing::Test {
protected:
    // The sample count equals the sample rate, which makes the file one second long; the marker
    // test relies on that length. A failed write is reported with EXPECT because gtest's ASSERT
    // macros return from the function and cannot be used in a constructor.
    DeckView() {
        quorvel::registerAudioFormats(formats);
        deck.setLookAndFeel(&lookAndFeel);
        deck.setBounds(0, 0, kWidth, kHeight);
        EXPECT_TRUE(qt::writeWav(audio, qt::sine(220.0, kelvo::kEngineRate, static_cast<int>(kelvo::kEngineRate), 2),
                                 kelvo::kEngineRate));
    }
    ~DeckView() override { deck.setLookAndFeel(nullptr); }

    // The duration deliberately differs from the one-second file, so a length of 187.3s in the
    // info line can only have come from the record.
    TrackMeta track(const char* title, const char* artist) const {
        TrackMeta t;
        t.id = audio.getFullPathName().toStdString();
        t.fileName = audio.getFileName().toStdString();
        t.title = title;
        t.artist = artist;
        t.duration = 187.26;
        return t;
    }
    TrackMeta measured(const char* title, const char* artist) const {
        TrackMeta t = track(title, artist);
        t.measured = true;
        t.bpm = 124.5;
        t.camelot = "5A";
        return t;
    }

    // Members are built in this order: the audio file's path needs the scratch folder, and the
    // deck takes the formats and the cache. Keep the deck last.
    quorvel::AmbrelLookAndFeel lookAndFeel;
    qt::ScratchFolder scratch;
    const juce::File audio = scratch.file("night drive.wav");
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache{4};
    quorvel::DeckComponent deck{"NOW PLAYING", formats, cache};
};

TEST_F(DeckView, ShowsWhatIsKnownOfTheTrack) {
    TrackMeta missing = track("Lost", "Anon");
    missing.missing = true;
    missing.measured = true;  // the missing file outweighs the analysis
    const TrackMeta noArtist = measured("Solo", "");
    const TrackMeta full = measured("Night Drive", "Mira");
    const TrackMeta unmeasured = track("Demo", "Mira");
    const juce::File before = scratch.file("before.wav");
    ASSERT_TRUE(qt::writeWav(before, qt::sine(330.0, kelvo::kEngineRate, static_cast<int>(kelvo::kEngineRate), 2),
                             kelvo::kEngineRate));
    struct Case {
        const char* name;
        const TrackMeta* track;
        juce::String trackLine;
        juce::String infoLine;
        bool waveform;
    };
    // Tempo is shown with two decimals and length with one: 124.5 becomes 124.50 and 187.26 rounds
    // to 187.3.
    const juce::String measuredInfo = zh("124.50 BPM  ·  5A  ·  187.3s");
    // The cases hold pointers to the records above, which must outlive the loop. A null track
    // stands for an empty deck, and an empty artist leaves out the dash as well.
    for (const Case& c : {Case{"none", nullptr, zh("—"), "", false},
                          Case{"missing", &missing, zh("Lost — Anon"), zh("不在本机 — 重新导入同名文件后恢复"), false},
                          Case{"no artist", &noArtist, "Solo", measuredInfo, true},
                          Case{"measured", &full, zh("Night Drive — Mira"), measuredInfo, true},
                          Case{"unmeasured", &unmeasured, zh("Demo — Mira"), zh("未测量 — 走纯淡化"), true}}) {
        // Both values of the flag share one set of expectations: it must not influence the texts,
        // the file or the progress.
        for (const bool nowPlaying : {false, true}) {
            // Every case starts from a deck showing another track's waveform.
            TrackMeta previous = measured("Before", "");
            previous.id = before.getFullPathName().toStdString();
            deck.setTrack(&previous, true);
            // A progress other than zero makes the reset visible; without it the last check of the
            // case would pass even if nothing was reset.
            deck.getWaveform().setProgress(0.4);

            deck.setTrack(c.track, nowPlaying);
            EXPECT_EQ(deck.getTrackLineText(), c.trackLine) << c.name;
            EXPECT_EQ(deck.getInfoLineText(), c.infoLine) << c.name;
            EXPECT_EQ(deck.getWaveform().getFile(), c.waveform ? audio : juce::File()) << c.name;
            EXPECT_EQ(deck.getWaveform().getProgress(), 0.0) << c.name;
        }
    }
}

TEST_F(DeckView, DrawsTitleAndTempoInTheirRows) {
    const juce::Image empty = qt::render(deck);
    EXPECT_EQ(qt::countPixels(empty, kInfoLineRow, AmbrelColours::textDim), 0) << "no info line without a track";

    const TrackMeta full = measured("Night Drive", "Mira");
    deck.setTrack(&full, true);
    const juce::Image shown = qt::render(deck);
    const int titlePixels = qt::countPixels(shown, kTrackLineRow, AmbrelColours::text);
    // An empty deck already draws a dash in the same colour, so a count above zero would prove
    // nothing. The factor of five separates a full title from that dash.
    EXPECT_GT(titlePixels, 5 * qt::countPixels(empty, kTrackLineRow, AmbrelColours::text))
        << "the title and artist are drawn, more than the dash of an empty deck";
    EXPECT_GT(qt::countPixels(shown, kInfoLineRow, AmbrelColours::textDim), 0) << "tempo, key and length are drawn";
    EXPECT_EQ(qt::countPixels(shown, kInfoLineRow, AmbrelColours::text), 0) << "the info line is dimmed";
}

// While the mix plays, the tempo heard (moving during a glide) stands beside
// the track's own; at the track's own tempo, or before anything is heard,
// the line is the track's alone.
TEST_F(DeckView, ShowsTheTempoHeardBesideTheTracksOwn) {
    const TrackMeta full = measured("Night Drive", "Mira");
    const juce::String own = zh("124.50 BPM  ·  5A  ·  187.3s");
    deck.setTrack(&full, true);
    struct Case {
        double heard;
        juce::String line;
    };
    // 131.204 is shown as 131.20. A tempo of 124.5 equals the track's own and 0.0 means nothing is
    // heard, so neither adds text. The 120.0 case comes last because the checks after the loop
    // still expect that tempo.
    for (const Case& c : {Case{131.204, own + zh("  ·  正以 131.20 BPM 播放")}, Case{124.5, own}, Case{0.0, own},
                          Case{120.0, own + zh("  ·  正以 120.00 BPM 播放")}}) {
        deck.setHeardTempo(c.heard);
        EXPECT_EQ(deck.getInfoLineText(), c.line) << c.heard;
    }
    TrackMeta reanalysed = full;
    reanalysed.bpm = 125.0;
    deck.setTrack(&reanalysed, true);
    EXPECT_EQ(deck.getInfoLineText(), zh("125.00 BPM  ·  5A  ·  187.3s  ·  正以 120.00 BPM 播放"))
        << "the tempo heard stays through a new record";
    const TrackMeta unmeasured = track("Demo", "Mira");
    // An unmeasured track has no tempo of its own to compare with, yet the tempo heard is still
    // appended.
    deck.setTrack(&unmeasured, true);
    EXPECT_EQ(deck.getInfoLineText(), zh("未测量 — 走纯淡化  ·  正以 120.00 BPM 播放"));
}

TEST_F(DeckView, ProgressReachesTheWaveform) {
    const TrackMeta full = measured("Night Drive", "Mira");
    deck.setTrack(&full, true);
    deck.setProgress(0.25);
    EXPECT_EQ(deck.getWaveform().getProgress(), 0.25);
}

// The controller shows a deck's track again when its record changes or the
// transport does; the user's marker and the playhead stay. Another track, or
// the same file after it went missing, starts clean.
TEST_F(DeckView, TheSameTrackShownAgainKeepsTheMarkerAndThePlayhead) {
    const TrackMeta first = measured("Night Drive", "Mira");
    quorvel::WaveformComponent& waveform = deck.getWaveform();
    deck.setTrack(&first, true);
    // The thumbnail is filled while messages run, so the click waits until it is complete and the
    // file's length is known.
    ASSERT_TRUE(qt::runMessagesUntil([&] { return waveform.getThumbnail().isFullyLoaded(); }));
    // The waveform is inset by 4 px on each side, hence the width less 8. Half of that span in a
    // one-second file is 0.5 seconds.
    waveform.mouseDown(qt::mouseEventAt(waveform, {4.0f + (waveform.getWidth() - 8) * 0.5f, 20.0f}));
    deck.setProgress(0.25);
    ASSERT_NEAR(waveform.getMarkerSeconds(), 0.5, 0.01);

    TrackMeta reanalysed = first;
    reanalysed.bpm = 125.0;
    // The id is unchanged and only the tempo and the flag differ, so the deck has to take this for
    // the same track.
    deck.setTrack(&reanalysed, false);
    EXPECT_NEAR(waveform.getMarkerSeconds(), 0.5, 0.01) << "the marker stays";
    EXPECT_EQ(waveform.getProgress(), 0.25) << "the playhead stays";
    EXPECT_TRUE(deck.getInfoLineText().startsWith("125.00 BPM")) << "the line shows the new record";

    const juce::File other = scratch.file("other.wav");
    ASSERT_TRUE(qt::writeWav(other, qt::sine(330.0, kelvo::kEngineRate, static_cast<int>(kelvo::kEngineRate), 2),
                             kelvo::kEngineRate));
    TrackMeta another = first;
    // A new id alone makes it another track, even though title, artist and tempo are the same. The
    // marker then reads -1.0, the value for no marker.
    another.id = other.getFullPathName().toStdString();
    deck.setTrack(&another, true);
    EXPECT_EQ(waveform.getMarkerSeconds(), -1.0) << "another track starts without a marker";
    EXPECT_EQ(waveform.getProgress(), 0.0);
}

}  // namespace
