// The decks' coloured waveforms: what colour a band-limited sound gets, and
// that a track is measured once and then read from its cache file.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "app/support/audio_fixtures.h"
#include "app/support/view_test_support.h"
#include "kelvo/engine_rate.h"
#include "ui/views/WaveformComponent.h"
#include "ui/views/WaveformPalette.h"
#include "waveform/BandStore.h"
#include "waveform/TrackBands.h"

namespace qt = quorvel::test;
using quorvel::TrackBands;
namespace palette = quorvel::WaveformPalette;

namespace {

// The sounds are made and measured at this one rate, so a tone of 60 Hz reaches measureBands as 60
// Hz.
constexpr double kRate = kelvo::kEngineRate;

// The same sample goes to left and right, interleaved, so the vector holds two floats a frame and
// callers pass size() / 2 as the frame count. A fraction of a frame in `seconds` is cut off.
std::vector<float> sineStereo(double hz, double seconds, float amplitude = 0.7f) {
    const auto frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> stereo(2 * frames);
    for (size_t i = 0; i < frames; ++i)
        stereo[2 * i] = stereo[2 * i + 1] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * i / kRate));
    return stereo;
}

// Noise above 8 kHz: white noise through a few first differences.
std::vector<float> hissStereo(double seconds) {
    const auto frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> stereo(2 * frames);
    // The fixed seed gives the same hiss on every run.
    juce::Random random(7);
    float a = 0, b = 0, c = 0;
    for (size_t i = 0; i < frames; ++i) {
        const float w = random.nextFloat() - 0.5f;
        // Three differences in a row weigh the noise 1, -3, 3, -1 over four samples, which cancels
        // slow movement and lifts the top of the spectrum. With w within 0.5 of zero, d3 stays
        // within 4, and the 0.1 below keeps samples within 0.4.
        const float d1 = w - a, d2 = d1 - b, d3 = d2 - c;
        // The previous inputs of the three differences move on only after d1, d2 and d3 have used
        // the old ones.
        a = w, b = d1, c = d2;
        stereo[2 * i] = stereo[2 * i + 1] = 0.1f * d3;
    }
    return stereo;
}

// Straight-line distance in RGB; the channels are subtracted as ints, so a difference may be
// negative before it is squared.
double distance(juce::Colour a, juce::Colour b) {
    const double dr = a.getRed() - b.getRed(), dg = a.getGreen() - b.getGreen(), db = a.getBlue() - b.getBlue();
    return std::sqrt(dr * dr + dg * dg + db * db);
}

// Which of the palette's three colours `c` is nearest to.
const char* nearestBand(juce::Colour c) {
    const double l = distance(c, palette::low), m = distance(c, palette::mid), h = distance(c, palette::high);
    // A tie goes to the lower band.
    return l <= m && l <= h ? "low" : m <= h ? "mid" : "high";
}

TEST(WaveformColour, FollowsTheBandTheSoundIsIn) {
    struct Case {
        const char* what;
        std::vector<float> audio;
        const char* band;
    };
    const Case cases[] = {{"a 60 Hz sine", sineStereo(60.0, 2.0), "low"},
                          {"a 1 kHz sine", sineStereo(1000.0, 2.0), "mid"},
                          {"an 8 kHz sine", sineStereo(8000.0, 2.0), "high"},
                          {"hiss above 8 kHz", hissStereo(2.0), "high"}};
    for (const Case& c : cases) {
        const auto bands =
            std::make_shared<TrackBands>(quorvel::measureBands(c.audio.data(), c.audio.size() / 2, kRate));
        // A last block that is only partly filled still counts: 512 frames make one block, 513
        // make two.
        ASSERT_EQ(bands->blocks(), (c.audio.size() / 2 + 511) / 512) << c.what;
        // The middle block lies away from the sound's abrupt start and end and from a partly
        // filled last block.
        const size_t middle = bands->blocks() / 2;
        const juce::Colour block = palette::colourOf(TrackBands::levelOf(bands->low[middle]),
                                                     TrackBands::levelOf(bands->mid[middle]),
                                                     TrackBands::levelOf(bands->high[middle]));
        EXPECT_STREQ(nearestBand(block), c.band) << c.what << ": " << block.toDisplayString(false);

        // And as the overview draws it: a column in the middle of the track.
        juce::AudioFormatManager formats;
        juce::AudioThumbnailCache cache{1};
        quorvel::WaveformComponent overview(formats, cache);
        overview.setBounds(0, 0, 208, 60);
        overview.setBands(bands);
        // Half of 208 by half of 60: the middle of the track, on the picture's centre line.
        const juce::Colour drawn = qt::render(overview).getPixelAt(104, 30);
        EXPECT_STREQ(nearestBand(drawn), c.band) << c.what << " as drawn: " << drawn.toDisplayString(false);
    }
    // nearestBand compares with the palette itself, so it would still agree if the palette's
    // colours were swapped. These two checks pin low to the red side and high to the blue.
    EXPECT_GT(palette::low.getRed(), palette::low.getBlue());
    EXPECT_GT(palette::high.getBlue(), palette::high.getRed());
}

TEST(WaveformBands, KeepTheirLevelsThroughTheirFile) {
    qt::ScratchFolder scratch;
    const std::vector<float> audio = sineStereo(60.0, 3.0, 0.5f);
    const TrackBands bands = quorvel::measureBands(audio.data(), audio.size() / 2, kRate);
    // Peaks are kept on a scale of 0 to 255, so 0.5 is 127.5 and the tolerance admits either whole
    // neighbour, 127 or 128.
    EXPECT_NEAR(bands.peak[bands.blocks() / 2], 0.5 * 255, 1.0);
    // The RMS of this sine, about 0.35, would fall outside the tolerance.
    EXPECT_NEAR(TrackBands::levelOf(bands.low[bands.blocks() / 2]), 0.5, 0.05) << "a sine's level is its amplitude";

    const juce::File file = scratch.file("a.bands");
    juce::String error;
    ASSERT_TRUE(quorvel::saveBands(bands, file, error)) << error;
    TrackBands read;
    ASSERT_TRUE(quorvel::loadBands(file, read, error)) << error;
    EXPECT_EQ(read.peak, bands.peak);
    EXPECT_EQ(read.low, bands.low);
    EXPECT_EQ(read.mid, bands.mid);
    EXPECT_EQ(read.high, bands.high);

    // Damaged: cut short, or not a waveform file at all; the bands read
    // before stay as they were.
    juce::MemoryBlock whole;
    ASSERT_TRUE(file.loadFileAsData(whole));
    // Half the file keeps its beginning intact and loses the rest; three bytes leave next to
    // nothing to recognise.
    for (size_t keep : {whole.getSize() / 2, size_t{3}}) {
        const juce::File cut = scratch.file("cut.bands");
        ASSERT_TRUE(cut.replaceWithData(whole.getData(), keep));
        EXPECT_FALSE(quorvel::loadBands(cut, read, error)) << keep << " bytes";
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(read.peak, bands.peak);
    }
}

// The worker decodes a track once; a later run finds its file and decodes
// nothing; a changed file is measured again, and its old picture goes.
TEST(WaveformBands, AreMeasuredOncePerVersionOfTheFile) {
    qt::ScratchFolder scratch;
    const juce::File audio = scratch.file("track.wav");
    ASSERT_TRUE(audio.replaceWithText("stands for audio"));
    const juce::File cache = scratch.file("waveforms");
    // Shared and atomic, because the decoder is copied into each store and counts on the worker
    // while the test reads the number here.
    auto decodes = std::make_shared<std::atomic<int>>(0);
    const quorvel::DecodeFile decode = [decodes](const juce::File&, std::vector<float>& stereo, juce::String&) {
        ++*decodes;
        stereo = sineStereo(8000.0, 1.0);
        return true;
    };
    {
        // Each store lives in its own block, so the next one starts with nothing in memory and can
        // know the track only through the cache folder.
        quorvel::BandStore store(decode, cache);
        juce::File ready;
        store.onReady = [&ready](const juce::File& f) { ready = f; };
        EXPECT_EQ(store.bandsOf(audio), nullptr) << "measured on the worker, not on the caller's thread";
        EXPECT_EQ(store.bandsOf(audio), nullptr);
        ASSERT_TRUE(qt::runMessagesUntil([&] { return ready == audio; }));
        EXPECT_NE(store.bandsOf(audio), nullptr);
        EXPECT_EQ(decodes->load(), 1) << "asked twice, decoded once";
    }
    {
        quorvel::BandStore store(decode, cache);
        EXPECT_NE(store.bandsOf(audio), nullptr) << "the next run reads the cache file";
        EXPECT_EQ(decodes->load(), 1);
    }
    // The contents stay the same; the new modification time alone must make it another version. A
    // whole hour is beyond any coarseness in file times.
    ASSERT_TRUE(audio.setLastModificationTime(juce::Time::getCurrentTime() + juce::RelativeTime::hours(1)));
    {
        quorvel::BandStore store(decode, cache);
        juce::File ready;
        store.onReady = [&ready](const juce::File& f) { ready = f; };
        EXPECT_EQ(store.bandsOf(audio), nullptr) << "a changed file is not shown with its old picture";
        ASSERT_TRUE(qt::runMessagesUntil([&] { return ready == audio; }));
        EXPECT_EQ(decodes->load(), 2);
    }
    EXPECT_EQ(cache.getNumberOfChildFiles(juce::File::findFiles, "*.bands"), 1) << "the old version's file is gone";

    // A file that cannot be decoded is not tried again in the run.
    quorvel::BandStore failing([decodes](const juce::File&, std::vector<float>&, juce::String& error) {
        ++*decodes;
        error = "unreadable";
        return false;
    }, scratch.file("other"));
    const juce::File broken = scratch.file("broken.wav");
    ASSERT_TRUE(broken.replaceWithText("x"));
    EXPECT_EQ(failing.bandsOf(broken), nullptr);
    // There are no bands to wait for after a failure, so the wait is for the measuring to end.
    ASSERT_TRUE(qt::runMessagesUntil([&] { return !failing.isMeasuring(broken); }));
    ASSERT_TRUE(qt::drainMessages());
    EXPECT_EQ(failing.bandsOf(broken), nullptr);
    // Still idle straight after the second request, so that request started no new decode.
    EXPECT_FALSE(failing.isMeasuring(broken));
    // Two decodes of the track and one failed attempt, all on the same counter.
    EXPECT_EQ(decodes->load(), 3);
}

}  // namespace
