// The tracklist's text: times in minutes, seconds and 1/75 s frames, fields
// in quotes that a title's own quotes cannot end.
#include <gtest/gtest.h>

#include "recording/CueSheet.h"

using quorvel::CueTrack;

TEST(CueSheet, TimesAreMinutesSecondsAndSeventyFifthsToTheNearest) {
    struct Case {
        double seconds;
        double rate;
        const char* expected;
    };
    for (const Case& c :
         {Case{0.0, 44100.0, "00:00:00"}, Case{1.0 / 75.0, 44100.0, "00:00:01"}, Case{0.4 / 75.0, 44100.0, "00:00:00"},
          Case{0.6 / 75.0, 48000.0, "00:00:01"}, Case{61.52, 44100.0, "01:01:39"},
          Case{59.9999, 48000.0, "01:00:00"},  // carries into the minute, never 00:59:75
          Case{3599.0 + 74.0 / 75.0, 44100.0, "59:59:74"}, Case{6000.0 + 2.0 / 75.0, 44100.0, "100:00:02"}}) {
        // The cast truncates, so 0.5 is added to reach the nearest sample. 59.9999 s at 48000 Hz
        // gives sample 2879995, about 4499.99 of the 1/75 s frames, which must round to 4500, a
        // full minute.
        const auto frame = static_cast<int64_t>(c.seconds * c.rate + 0.5);
        EXPECT_EQ(quorvel::cueTime(frame, c.rate), juce::String(c.expected)) << c.seconds << " s at " << c.rate;
    }
}

// Straight quotes inside the text must come out curly, opening and closing by turns, so the single
// one after the 12 becomes an opening quote. A line break or tab becomes one space, which keeps
// the field on one line.
TEST(CueSheet, QuotesInsideATitleCannotEndItsField) {
    struct Case {
        const char* text;
        const char* expected;
    };
    for (const Case& c :
         {Case{"Plain", "\"Plain\""}, Case{"Say \"Hi\" Now", "\"Say \xe2\x80\x9cHi\xe2\x80\x9d Now\""},
          Case{"12\" Mix", "\"12\xe2\x80\x9c Mix\""}, Case{"Line\nBreak\tTab", "\"Line Break Tab\""},
          Case{"\xe5\xa4\x9c\xe6\x9b\xb2 \"Live\"", "\"\xe5\xa4\x9c\xe6\x9b\xb2 \xe2\x80\x9cLive\xe2\x80\x9d\""}}) {
        const juce::String quoted = quorvel::cueQuoted(juce::String::fromUTF8(c.text));
        EXPECT_EQ(quoted, juce::String::fromUTF8(c.expected)) << c.text;
        // Removing the straight quotes shortens the string by their number, so curly ones do not
        // count here.
        EXPECT_EQ(quoted.length() - quoted.removeCharacters("\"").length(), 2)
            << "only the two quotes that enclose it: " << c.text;
    }
}

TEST(CueSheet, SheetNamesTheFileAndEveryTrackWithItsIndex) {
    // 44100 / 75 divides evenly into 588 samples, so the second track starts at sample 3663240: 83
    // s and 5 frames, written 01:23:05.
    const std::vector<CueTrack> tracks = {
        {juce::String::fromUTF8("Velvet \"Circuit\""), "Nira Valcourt", 0},
        {juce::String::fromUTF8("\xe7\x8e\xbb\xe7\x92\x83\xe6\xb8\xaf"), "Ostrel Vane", 44100 * 83 + 44100 / 75 * 5},
    };
    const juce::String text =
        quorvel::cueSheetText("Quorvel 2027-01-04 18-00-00.flac", "Quorvel 2027-01-04 18:00", tracks, 44100.0);
    // The first title is split after its opening curly quote because a hex escape takes in every
    // hex digit that follows, and the C of Circuit is one.
    const juce::String expected = juce::String::fromUTF8(
        "REM COMMENT \"Quorvel\"\n"
        "PERFORMER \"Quorvel\"\n"
        "TITLE \"Quorvel 2027-01-04 18:00\"\n"
        "FILE \"Quorvel 2027-01-04 18-00-00.flac\" WAVE\n"
        "  TRACK 01 AUDIO\n"
        "    TITLE \"Velvet \xe2\x80\x9c"
        "Circuit\xe2\x80\x9d\"\n"
        "    PERFORMER \"Nira Valcourt\"\n"
        "    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n"
        "    TITLE \"\xe7\x8e\xbb\xe7\x92\x83\xe6\xb8\xaf\"\n"
        "    PERFORMER \"Ostrel Vane\"\n"
        "    INDEX 01 01:23:05\n");
    EXPECT_EQ(text, expected);
}
