// The application's decoding and the command-line tools' (the analyser's)
// bring a file to the engine's rate through one converter: the same samples
// come out of both, and neither lets a sweep's aliases or images through.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/support/audio_fixtures.h"
#include "audio_io.h"
#include "media/AudioFormats.h"
#include "media/DecodeForEngine.h"
#include "support/sweep_aliasing.h"

namespace quorvel {
namespace {

constexpr double kEngineRate = 44100.0;
// A float file decodes to the same numbers through JUCE and libsndfile, so
// what differs after decoding is the rate conversion alone.
constexpr int kFloatBits = 32;

using Decode = std::function<bool(const juce::File&, std::vector<float>&, std::string&)>;

class DecodePathsTest : public ::testing::Test {
protected:
    DecodePathsTest() { registerAudioFormats(formats); }

    bool decodeInApp(const juce::File& file, std::vector<float>& stereo, std::string& error) {
        double seconds = 0.0;
        juce::String why;
        const bool ok = decodeForEngine(formats, file, kEngineRate, stereo, seconds, why);
        error = why.toStdString();
        return ok;
    }

    static bool decodeInTools(const juce::File& file, std::vector<float>& stereo, std::string& error) {
        return kelvo_tools::decode_to_engine_format(file.getFullPathName().toStdString(), stereo, error);
    }

    std::vector<std::pair<const char*, Decode>> paths() {
        return {{"application", [this](auto& f, auto& s, auto& e) { return decodeInApp(f, s, e); }},
                {"tools", [](auto& f, auto& s, auto& e) { return decodeInTools(f, s, e); }}};
    }

    juce::AudioFormatManager formats;
    test::ScratchFolder folder;
};

std::vector<float> leftOf(const std::vector<float>& stereo) {
    std::vector<float> left;
    for (size_t i = 0; i < stereo.size(); i += 2) left.push_back(stereo[i]);
    return left;
}

// From low up to just under the file's Nyquist frequency: at 48 kHz the top
// 1.5 kHz lie above 44.1 kHz's Nyquist and would fold back as falling tones;
// at 22.05 kHz the doubled rate would carry the sweep's mirror images.
TEST_F(DecodePathsTest, ASweepArrivesWithItsAliasesAndImagesAtLeast90DbDown) {
    const kelvo_test::Sweep sweeps[] = {{48000.0, 8.0, 40.0, 23500.0}, {22050.0, 8.0, 40.0, 10800.0}};
    for (const kelvo_test::Sweep& sweep : sweeps) {
        const juce::File file = folder.file("sweep" + juce::String(sweep.rate) + ".wav");
        ASSERT_TRUE(test::writeWav(file, {kelvo_test::render(sweep)}, sweep.rate, kFloatBits));
        for (const auto& [name, decode] : paths()) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(static_cast<int>(sweep.rate)) + " Hz");
            std::vector<float> stereo;
            std::string error;
            ASSERT_TRUE(decode(file, stereo, error)) << error;

            EXPECT_LE(kelvo_test::loudest_stray_db(sweep, leftOf(stereo), kEngineRate), -90.0);
        }
    }
}

// Two different tones, so that a swapped or doubled channel shows.
TEST_F(DecodePathsTest, TheApplicationAndTheToolsDecodeAFileToTheSameSamples) {
    for (const double rate : {22050.0, 44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        const int frames = static_cast<int>(rate * 3.0);
        const test::Channels audio{test::chirp(200.0, 9000.0, rate, frames, 1)[0],
                                   test::chirp(5000.0, 300.0, rate, frames, 1)[0]};
        const juce::File file = folder.file("chirps" + juce::String(rate) + ".wav");
        ASSERT_TRUE(test::writeWav(file, audio, rate, kFloatBits));

        std::vector<float> app;
        std::vector<float> tools;
        std::string error;
        ASSERT_TRUE(decodeInApp(file, app, error)) << error;
        ASSERT_TRUE(decodeInTools(file, tools, error)) << error;

        ASSERT_EQ(app.size(), tools.size());
        EXPECT_EQ(app.size() / 2, static_cast<size_t>(std::llround(frames * kEngineRate / rate)));
        EXPECT_EQ(test::maxAbsDifference(app.data(), tools.data(), app.size()), 0.0f);
    }
}

}  // namespace
}  // namespace quorvel
