/*
 * Checks the waveform view through rendered pixels: the picture of a file, the playhead, the mark
 * left by a click and the placeholder shown without a picture. Files are short tones written to a
 * scratch folder, and loading runs in the background, so most tests wait on the message loop
 * before they look. Each element is told apart by its exact theme colour. A click reports a time
 * and sets the mark but leaves the playhead alone, and showing a file resets both.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/support/audio_fixtures.h"
#include "app/support/view_test_support.h"
#include "kelvo/engine_rate.h"
#include "media/AudioFormats.h"
#include "ui/theme/AmbrelColours.h"
#include "ui/views/WaveformComponent.h"

using quorvel::AmbrelColours;
namespace qt = quorvel::test;

namespace {

constexpr double kSeconds = 2.0;
constexpr int kWidth = 200, kHeight = 60;
// Playhead and marker are probed along this one line of pixels.
constexpr int kMiddle = kHeight / 2;

class WaveformView : public ::testing::Test {
protected:
    WaveformView() {
        // The formats must be registered before a file is shown, or there is no reader for it.
        quorvel::registerAudioFormats(formats);
        waveform.setBounds(0, 0, kWidth, kHeight);
        waveform.onPositionClicked = [this](double seconds) { clicked = seconds; };
    }

    juce::File wav(const juce::String& name) {
        const juce::File file = scratch.file(name);
        // The sample count is seconds times rate, so the file lasts kSeconds and clicks can be
        // checked against exact times. A helper that returns a value cannot use ASSERT, hence
        // EXPECT.
        EXPECT_TRUE(
            qt::writeWav(file, qt::sine(220.0, kelvo::kEngineRate, static_cast<int>(kSeconds * kelvo::kEngineRate), 2),
                         kelvo::kEngineRate));
        return file;
    }

    // The thumbnail reads on the cache's thread and reports on the message loop.
    void show(const juce::File& file) {
        waveform.setFile(file);
        // A timeout here leaves this helper but not the test that called it.
        ASSERT_TRUE(qt::runMessagesUntil([this] { return waveform.getThumbnail().isFullyLoaded(); }))
            << "the waveform of " << file.getFullPathName() << " never finished loading";
    }

    void clickAt(float x) { waveform.mouseDown(qt::mouseEventAt(waveform, {x, static_cast<float>(kMiddle)})); }

    // Declared first and so destroyed last, after the view that may still be reading from it. The
    // formats and the cache likewise have to exist before the waveform is built from them.
    qt::ScratchFolder scratch;
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache{4};
    quorvel::WaveformComponent waveform{formats, cache};
    std::optional<double> clicked;
};

// "no waveform" is the only thing drawn in textDim while nothing is loaded.
int placeholderPixels(const juce::Image& image) {
    // The marker is drawn in the same colour, so this count means the placeholder only while no
    // mark is set.
    return qt::countPixels(image, image.getBounds(), AmbrelColours::textDim);
}

int waveformPixels(const juce::Image& image) {
    return qt::countPixels(image, image.getBounds(), AmbrelColours::accentDim);
}

TEST_F(WaveformView, DrawsTheWaveformOnlyWhileAReadableFileIsShown) {
    const juce::Image empty = qt::render(waveform);
    EXPECT_EQ(empty.getPixelAt(kWidth / 2, 2), AmbrelColours::surface);
    EXPECT_GT(placeholderPixels(empty), 0) << "\"no waveform\" before any file";
    EXPECT_EQ(waveformPixels(empty), 0);

    show(wav("tone.wav"));
    const juce::Image loaded = qt::render(waveform);
    // More pixels than columns, so on average over one per column.
    EXPECT_GT(waveformPixels(loaded), kWidth) << "the tone fills the width";
    EXPECT_EQ(placeholderPixels(loaded), 0);

    waveform.clear();
    EXPECT_EQ(waveform.getFile(), juce::File());
    EXPECT_EQ(waveformPixels(qt::render(waveform)), 0) << "cleared";

    waveform.setFile(scratch.file("absent.wav"));
    const juce::Image absent = qt::render(waveform);
    EXPECT_GT(placeholderPixels(absent), 0) << "a file that cannot be read has no waveform";
    EXPECT_EQ(waveformPixels(absent), 0);
}

// The track is drawn between x 4 and x 196, so a fraction p stands at 4 + 192p: 0.5 gives 100, and
// 0.3 gives 57.6, cut to 57, so column 61. Values outside 0 ... 1 are held to the ends.
TEST_F(WaveformView, PlayheadStandsAtTheFractionHeard) {
    show(wav("tone.wav"));
    struct Case {
        double progress;
        double held;
        int column;
    };
    for (const Case& c : {Case{0.0, 0.0, 4}, Case{0.3, 0.3, 4 + 57}, Case{0.5, 0.5, 100}, Case{1.0, 1.0, kWidth - 4},
                          Case{1.7, 1.0, kWidth - 4}, Case{-1.0, 0.0, 4}}) {
        waveform.setProgress(c.progress);
        EXPECT_EQ(waveform.getProgress(), c.held) << c.progress;
        const juce::Image image = qt::render(waveform);
        // A 2 px line centred on the column's left edge.
        std::vector<int> accentColumns;
        for (int x = 0; x < kWidth; ++x)
            if (image.getPixelAt(x, kMiddle) == AmbrelColours::accent) accentColumns.push_back(x);
        EXPECT_EQ(accentColumns, (std::vector<int>{c.column - 1, c.column})) << c.progress;
    }
}

// The way back from pixel to time is (x - 4) / 192 * 2 s, so x 52 gives 0.5 s.
TEST_F(WaveformView, ClickMarksTheTimeUnderThePointerWithoutMovingPlayback) {
    show(wav("tone.wav"));
    waveform.setProgress(0.75);
    // Taken with the playhead already at 0.75, so it appears in both images and cannot pass for a
    // label when they are compared.
    const juce::Image unmarked = qt::render(waveform);
    struct Case {
        float x;
        double seconds;
        int column;
    };
    // The 2 s track spans x 4 ... 196; clicks beside it hold to its ends.
    for (const Case& c : {Case{0.0f, 0.0, 4}, Case{52.0f, 0.5, 52}, Case{100.0f, 1.0, 100}, Case{196.0f, kSeconds, 196},
                          Case{300.0f, kSeconds, 196}}) {
        // Cleared so that a click without a report cannot pass on the time of the one before.
        clicked.reset();
        clickAt(c.x);
        ASSERT_TRUE(clicked.has_value()) << c.x;
        EXPECT_DOUBLE_EQ(*clicked, c.seconds) << c.x;
        EXPECT_DOUBLE_EQ(waveform.getMarkerSeconds(), c.seconds) << c.x;
        EXPECT_EQ(waveform.getProgress(), 0.75) << "the playhead stays";

        const juce::Image marked = qt::render(waveform);
        EXPECT_EQ(marked.getPixelAt(c.column, kMiddle), AmbrelColours::textDim) << c.x;
        EXPECT_NE(marked.getPixelAt(c.column - 2, kMiddle), AmbrelColours::textDim) << c.x;
        // The strip where the label belongs. With the marker at 196 it starts at 200, outside the
        // image, so no pixel is compared and no label is expected.
        const juce::Rectangle<int> label(c.column + 4, 4, 60, 14);
        bool labelDrawn = false;
        for (int y = label.getY(); y < label.getBottom() && !labelDrawn; ++y)
            for (int x = label.getX(); x < juce::jmin(label.getRight(), kWidth) && !labelDrawn; ++x)
                labelDrawn = marked.getPixelAt(x, y) != unmarked.getPixelAt(x, y);
        EXPECT_EQ(labelDrawn, c.column + 4 < kWidth) << "the seconds beside the marker, at " << c.x;
    }
}

TEST_F(WaveformView, ClickWithoutAWaveformMarksNothing) {
    bool called = false;
    waveform.onPositionClicked = [&](double) { called = true; };
    clickAt(100.0f);
    EXPECT_FALSE(called);
    // -1 stands for no mark.
    EXPECT_EQ(waveform.getMarkerSeconds(), -1.0);
}

TEST_F(WaveformView, ShowingAFileAgainOrAnotherStartsWithoutMarker) {
    const juce::File first = wav("first.wav");
    const juce::File second = wav("second.wav");
    // Covers both ways of leaving a marked file: showing the same one again and showing another.
    for (const juce::File& next : {first, second}) {
        show(first);
        waveform.setProgress(0.5);
        clickAt(100.0f);
        ASSERT_EQ(waveform.getMarkerSeconds(), 1.0);

        show(next);
        EXPECT_EQ(waveform.getFile(), next);
        EXPECT_EQ(waveform.getMarkerSeconds(), -1.0) << next.getFileName();
        EXPECT_EQ(waveform.getProgress(), 0.0) << next.getFileName();
        // Zero in this colour rules out the marker and the placeholder at once.
        EXPECT_EQ(qt::countPixels(qt::render(waveform), {0, 0, kWidth, kHeight}, AmbrelColours::textDim), 0)
            << "no marker drawn after showing " << next.getFileName();
    }
}

}  // namespace

namespace {

// A track whose coloured bands are being measured is not read a second time
// for a one-colour picture meanwhile; only when they cannot be had does the
// thumbnail read the file.
TEST_F(WaveformView, AwaitedBandsKeepTheFileUnreadUntilTheyCannotBeHad) {
    const juce::File file = wav("awaited.wav");
    // The last argument says that bands are on their way, which keeps the view from starting its
    // own read.
    waveform.setFile(file, nullptr, true);
    EXPECT_TRUE(waveform.awaitsBands());
    // The condition is never true, so messages run for the whole wait and a read started by
    // mistake has time to show up. The result is ignored because running out is expected.
    qt::runMessagesUntil([] { return false; }, 300);
    EXPECT_EQ(waveform.getThumbnail().getTotalLength(), 0.0) << "the file was read while its bands were coming";
    EXPECT_GT(placeholderPixels(qt::render(waveform)), 0);

    // Gives up waiting for the bands and lets the thumbnail read the file after all.
    waveform.readFileForPicture();
    EXPECT_FALSE(waveform.awaitsBands());
    ASSERT_TRUE(qt::runMessagesUntil([this] { return waveform.getThumbnail().isFullyLoaded(); }));
    EXPECT_NEAR(waveform.getThumbnail().getTotalLength(), kSeconds, 0.01);
    EXPECT_GT(waveformPixels(qt::render(waveform)), 0) << "drawn in one colour";
}

}  // namespace
