// decodeForEngine: every readable file becomes 44.1 kHz
// interleaved stereo; an unreadable one gets the text the user sees.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <functional>

#include "app/support/audio_fixtures.h"
#include "app/support/named_pipe.h"
#include "media/AudioFormats.h"
#include "media/DecodeForEngine.h"

namespace quorvel {
namespace {

struct Decoded {
    bool ok = false;
    std::vector<float> samples;  // interleaved stereo
    double durationSec = 0.0;
    juce::String error;

    size_t frames() const { return samples.size() / 2; }
    std::vector<float> channel(size_t c) const {
        std::vector<float> out;
        for (size_t i = c; i < samples.size(); i += 2) out.push_back(samples[i]);
        return out;
    }
};

int zeroCrossings(const std::vector<float>& wave, size_t from, size_t count) {
    int crossings = 0;
    for (size_t i = from + 1; i < from + count; ++i)
        if ((wave[i - 1] < 0.0f) != (wave[i] < 0.0f)) ++crossings;
    return crossings;
}

class DecodeFileTest : public ::testing::Test {
protected:
    DecodeFileTest() { registerAudioFormats(formats); }

    // Probes the file as well: the length its header promises is the length
    // decoded (imports trust it without decoding), and a file that cannot be
    // decoded is refused by the probe for the same reason.
    Decoded decode(const juce::File& file) {
        Decoded d;
        d.ok = decodeForEngine(formats, file, 44100.0, d.samples, d.durationSec, d.error);
        juce::int64 probed = -1;
        juce::String probeError;
        EXPECT_EQ(probeForEngine(formats, file, 44100.0, probed, probeError), d.ok);
        if (d.ok)
            EXPECT_EQ(probed, static_cast<juce::int64>(d.frames()));
        else
            EXPECT_EQ(probeError, d.error);
        return d;
    }

    juce::AudioFormatManager formats;
    test::ScratchFolder folder;
};

TEST_F(DecodeFileTest, ResamplesToTheEngineRateAtTheSameDuration) {
    const juce::File file = folder.file("tone48k.wav");
    ASSERT_TRUE(test::writeWav(file, test::sine(1000.0, 48000.0, 48000, 2), 48000.0));

    const Decoded d = decode(file);

    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.frames(), 44100u);
    EXPECT_DOUBLE_EQ(d.durationSec, 1.0);
    // Still 1 kHz after the rate change: 2,000 crossings a second.
    EXPECT_NEAR(zeroCrossings(d.channel(0), 2205, 22050), 1000, 2);
}

TEST_F(DecodeFileTest, MonoArrivesOnBothChannels) {
    const juce::File file = folder.file("mono.wav");
    ASSERT_TRUE(test::writeWav(file, test::sine(440.0, 44100.0, 22050, 1), 44100.0));

    const Decoded d = decode(file);

    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.frames(), 22050u);
    EXPECT_EQ(d.channel(0), d.channel(1));
    const std::vector<float> left = d.channel(0);
    EXPECT_GT(*std::max_element(left.begin(), left.end()), 0.45f);
}

// Neither format is among the framework's basic ones on Linux: both reach
// the FFmpeg reader.
TEST_F(DecodeFileTest, DecodesAacInMp4AndMp3) {
    const juce::File source = folder.file("a440.wav");
    ASSERT_TRUE(test::writeWav(source, test::sine(440.0, 44100.0, 44100, 1), 44100.0));
    const std::pair<const char*, juce::StringArray> cases[] = {{"a440.m4a", {"-c:a", "aac"}},
                                                               {"a440.mp3", {"-c:a", "libmp3lame"}}};
    for (const auto& [name, encoderArgs] : cases) {
        SCOPED_TRACE(name);
        const juce::File file = folder.file(name);
        ASSERT_TRUE(test::encodeWithFfmpeg(source, file, encoderArgs));

        const Decoded d = decode(file);

        ASSERT_TRUE(d.ok) << d.error;
        // MP3 states its length with the encoder's padding: up to two codec
        // frames of silence more.
        EXPECT_GE(d.frames(), 44100u);
        EXPECT_LE(d.frames(), 44100u + 2304);
        EXPECT_DOUBLE_EQ(d.durationSec, static_cast<double>(d.frames()) / 44100.0);
        EXPECT_EQ(d.channel(0), d.channel(1));
        // Half a second of 440 Hz crosses zero 440 times.
        EXPECT_NEAR(zeroCrossings(d.channel(0), 11025, 22050), 440, 2);
    }
}

TEST_F(DecodeFileTest, UnreadableFilesNameTheFileAndTheReason) {
    struct Case {
        const char* name;
        std::function<bool(const juce::File&)> write;
        const char* reason;
    };
    const auto bytes = [](juce::MemoryBlock block) {
        return [block](const juce::File& f) { return test::writeBytes(f, block); };
    };
    const Case cases[] = {
        {"nothing.mp3", bytes({}), "unsupported or corrupt"},
        {"nothing.m4a", bytes({}), "unsupported or corrupt"},
        {"nothing.wav", bytes({}), "unsupported or corrupt"},
        {"noise.mp3", bytes(test::randomBytes(16384, 1)), "unsupported or corrupt"},
        {"noise.m4a", bytes(test::randomBytes(16384, 2)), "unsupported or corrupt"},
        {"no-frames.wav", [](const juce::File& f) { return test::writeWav(f, test::Channels(2), 44100.0); },
         "empty file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const juce::File file = folder.file(c.name);
        ASSERT_TRUE(c.write(file));

        const Decoded d = decode(file);

        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error, juce::String("cannot decode: ") + c.name + " (" + c.reason + ")");
    }
}

// Only a plain file is opened: a named pipe would keep its reader waiting
// for a writer that never comes, a device may never end.
TEST_F(DecodeFileTest, NamesUnderWhichNoPlainFileLiesAreNeverOpened) {
    test::NamedPipe pipe(folder.file("pipe.wav"));
    ASSERT_TRUE(pipe.made());
    const juce::File subfolder = folder.file("folder.wav");
    ASSERT_TRUE(subfolder.createDirectory());
    for (const juce::File& file : {pipe.file(), subfolder, juce::File("/dev/null")}) {
        SCOPED_TRACE(file.getFullPathName());
        Decoded d;
        EXPECT_TRUE(pipe.finishesWithoutBlocking([&] { d = decode(file); }));
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error, "cannot decode: " + file.getFileName() + " (not a regular file)");
    }
}

TEST_F(DecodeFileTest, ALinkToAFileDecodesAsTheFile) {
    const juce::File target = folder.file("tone.wav");
    ASSERT_TRUE(test::writeWav(target, test::sine(440.0, 44100.0, 4410, 2), 44100.0));
    const juce::File link = folder.file("link.wav");
    ASSERT_TRUE(target.createSymbolicLink(link, false));

    const Decoded d = decode(link);

    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.frames(), 4410u);
}

TEST_F(DecodeFileTest, LengthAHeaderCannotHoldIsRefusedInsteadOfAllocated) {
    const juce::File source = folder.file("source.wav");
    const juce::File flac = folder.file("lying.flac");
    ASSERT_TRUE(test::writeWav(source, test::sine(440.0, 44100.0, 44100, 2), 44100.0));
    ASSERT_TRUE(test::encodeWithFfmpeg(source, flac, {"-c:a", "flac"}));
    // The stream header's 36-bit total sample count set to its maximum: the
    // framework's own reader believes it and reports eighteen days.
    juce::MemoryBlock bytes;
    ASSERT_TRUE(flac.loadFileAsData(bytes));
    ASSERT_EQ(std::memcmp(bytes.getData(), "fLaC", 4), 0);
    bytes[21] = static_cast<char>(bytes[21] | 0x0f);
    for (int i = 22; i < 26; ++i) bytes[i] = static_cast<char>(0xff);
    ASSERT_TRUE(test::writeBytes(flac, bytes));

    const Decoded d = decode(flac);

    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, "cannot decode: lying.flac (unsupported or corrupt)");
}

}  // namespace
}  // namespace quorvel
