// FfmpegAudioFormat on its own: random access that matches front-to-back
// decoding in every codec, and damaged streams that neither crash nor claim
// more audio than they hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/support/audio_fixtures.h"
#include "media/FfmpegAudioFormat.h"

namespace quorvel {
namespace {

constexpr double kSeconds = 3.0;

std::unique_ptr<juce::AudioFormatReader> openReader(const juce::File& file) {
    FfmpegAudioFormat format;
    return std::unique_ptr<juce::AudioFormatReader>(format.createReaderFor(new juce::FileInputStream(file), true));
}

struct Codec {
    const char* extension;
    std::vector<const char*> encoderArgs;
    double rate;
    // Encoder delay left in the decoded audio: none where the container
    // records it, one AAC frame in a bare ADTS stream.
    int delayFrames;
};

// After a seek the reader decodes a stretch ahead of the target, so the
// decoder's state there matches front-to-back decoding up to rounding.
constexpr float kSeekTolerance = 1e-5f;

void PrintTo(const Codec& codec, std::ostream* os) { *os << codec.extension; }

class FfmpegCodecTest : public ::testing::TestWithParam<Codec> {
protected:
    void SetUp() override {
        const Codec& codec = GetParam();
        // Rising on the left, falling on the right, so swapped channels show.
        source = test::chirp(100.0, 1000.0, codec.rate, frames(), 1);
        source.push_back(test::chirp(1000.0, 100.0, codec.rate, frames(), 1).front());
        const juce::File wav = folder.file("source.wav");
        encoded = folder.file(juce::String("encoded.") + codec.extension);
        ASSERT_TRUE(test::writeWav(wav, source, codec.rate));
        juce::StringArray args;
        for (const char* a : codec.encoderArgs) args.add(a);
        ASSERT_TRUE(test::encodeWithFfmpeg(wav, encoded, args));
    }

    int frames() const { return static_cast<int>(GetParam().rate * kSeconds); }

    test::ScratchFolder folder;
    test::Channels source;
    juce::File encoded;
};

TEST_P(FfmpegCodecTest, ReportsTheSourceShapeAsFloat) {
    const auto reader = openReader(encoded);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->getFormatName(), "FFmpeg");
    EXPECT_EQ(reader->sampleRate, GetParam().rate);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->bitsPerSample, 32u);
    EXPECT_TRUE(reader->usesFloatingPointData);
    // Containers may round up to a whole codec frame and count the delay.
    EXPECT_GE(reader->lengthInSamples, frames());
    EXPECT_LE(reader->lengthInSamples, frames() + 2048);
}

TEST_P(FfmpegCodecTest, DecodedAudioLinesUpWithTheSource) {
    const auto reader = openReader(encoded);
    ASSERT_NE(reader, nullptr);
    const test::Channels decoded = test::readAll(*reader, 4096);
    // Two seconds from a tenth of a second in. The codecs keep the
    // correlation above 0.9985; a shift of one frame takes it below 0.998.
    const auto from = static_cast<size_t>(GetParam().rate / 10);
    const auto span = static_cast<size_t>(GetParam().rate * 2);
    const auto delay = static_cast<size_t>(GetParam().delayFrames);
    for (size_t c = 0; c < 2; ++c)
        EXPECT_GT(test::correlation(decoded[c].data() + from + delay, source[c].data() + from, span), 0.998)
            << "channel " << c;
}

TEST_P(FfmpegCodecTest, ReadsAtAnyOffsetWhatFrontToBackDecodingGives) {
    const test::Channels reference = test::readAll(*openReader(encoded), 4096);
    const auto reader = openReader(encoded);
    ASSERT_NE(reader, nullptr);
    const juce::int64 second = static_cast<juce::int64>(GetParam().rate);
    // Far ahead, back near the start, further on, a little ahead (decoded
    // on rather than sought), just behind, the start, the end.
    const juce::int64 offsets[] = {
        2 * second + 1234, 17, second / 2, second / 2 + 3000, second / 2 + 1000, 0, reader->lengthInSamples - 2048};
    constexpr int kBlock = 2048;
    for (const juce::int64 offset : offsets) {
        SCOPED_TRACE(offset);
        const test::Channels block = test::readRange(*reader, offset, kBlock);
        for (size_t c = 0; c < 2; ++c)
            EXPECT_LE(test::maxAbsDifference(block[c].data(), reference[c].data() + offset, kBlock), kSeekTolerance);
    }
}

// AAC is encoded without noise substitution: its decoder fills those bands
// from a running random generator that no seek can reproduce.
INSTANTIATE_TEST_SUITE_P(Codecs, FfmpegCodecTest,
                         ::testing::Values(Codec{"m4a", {"-c:a", "aac", "-aac_pns", "0", "-b:a", "160k"}, 44100.0, 0},
                                           Codec{
                                               "aac", {"-c:a", "aac", "-aac_pns", "0", "-b:a", "160k"}, 44100.0, 1024},
                                           Codec{"mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, 44100.0, 0},
                                           Codec{"ogg", {"-c:a", "libvorbis"}, 44100.0, 0},
                                           Codec{"opus", {"-c:a", "libopus", "-b:a", "128k"}, 48000.0, 0},
                                           Codec{"flac", {"-c:a", "flac"}, 44100.0, 0}),
                         [](const ::testing::TestParamInfo<Codec>& info) { return std::string(info.param.extension); });

// Its first timestamp says 128 frames, yet its audio starts with the
// source's first frame.
TEST(FfmpegTimestampTest, ShortOggVorbisStartsWithTheSourcesFirstFrame) {
    test::ScratchFolder folder;
    const test::Channels source = test::chirp(100.0, 1000.0, 44100.0, 44100, 2);
    const juce::File wav = folder.file("short.wav");
    const juce::File ogg = folder.file("short.ogg");
    ASSERT_TRUE(test::writeWav(wav, source, 44100.0));
    ASSERT_TRUE(test::encodeWithFfmpeg(wav, ogg, {"-c:a", "libvorbis"}));
    const auto reader = openReader(ogg);
    ASSERT_NE(reader, nullptr);

    const test::Channels decoded = test::readRange(*reader, 0, 44100);

    EXPECT_GT(test::correlation(decoded[0].data() + 4410, source[0].data() + 4410, 22050), 0.999);
}

// ---- damaged streams

// The encoded files are shared by the suite: encoding is the slow part.
class FfmpegDamagedStreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<test::ScratchFolder>();
        const juce::File wav = folder->file("source.wav");
        ASSERT_TRUE(test::writeWav(wav, test::chirp(100.0, 1000.0, 44100.0, kFrames, 2), 44100.0));
        for (const auto& [name, args] : std::vector<std::pair<const char*, juce::StringArray>>{
                 {"index-last.m4a", {"-c:a", "aac"}},
                 {"index-first.m4a", {"-c:a", "aac", "-movflags", "+faststart"}},
                 {"plain.mp3", {"-c:a", "libmp3lame"}},
                 {"plain.flac", {"-c:a", "flac"}}}) {
            ASSERT_TRUE(test::encodeWithFfmpeg(wav, folder->file(name), args));
        }
    }
    static void TearDownTestSuite() { folder.reset(); }

    static juce::MemoryBlock bytesOf(const char* name) {
        juce::MemoryBlock bytes;
        folder->file(name).loadFileAsData(bytes);
        return bytes;
    }

    // Opens from memory, keeping the stream when no reader takes it.
    static std::unique_ptr<juce::AudioFormatReader> openBytes(juce::MemoryBlock bytes) {
        FfmpegAudioFormat format;
        auto stream = std::make_unique<juce::MemoryInputStream>(std::move(bytes));
        std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(stream.get(), false));
        if (reader != nullptr) stream.release();
        return reader;
    }

    static constexpr int kFrames = 132300;
    static inline std::unique_ptr<test::ScratchFolder> folder;
};

juce::MemoryBlock firstBytes(const juce::MemoryBlock& bytes, size_t count) {
    return juce::MemoryBlock(bytes.getData(), std::min(count, bytes.getSize()));
}

juce::MemoryBlock prefix(const juce::MemoryBlock& bytes, double fraction) {
    return firstBytes(bytes, static_cast<size_t>(static_cast<double>(bytes.getSize()) * fraction));
}

juce::MemoryBlock withNoise(juce::MemoryBlock bytes, double fromFraction, double toFraction) {
    const auto from = static_cast<size_t>(static_cast<double>(bytes.getSize()) * fromFraction);
    const auto to = static_cast<size_t>(static_cast<double>(bytes.getSize()) * toFraction);
    const juce::MemoryBlock noise = test::randomBytes(to - from, 7);
    bytes.copyFrom(noise.getData(), static_cast<int>(from), noise.getSize());
    return bytes;
}

TEST_F(FfmpegDamagedStreamTest, NeverCrashesAndNeverClaimsMoreThanItHolds) {
    enum class Opens { No, Yes, Either };
    struct Case {
        const char* what;
        juce::MemoryBlock bytes;
        Opens opens;
    };
    const Case cases[] = {
        {"no bytes", {}, Opens::No},
        {"random bytes", test::randomBytes(65536, 3), Opens::No},
        {"m4a cut before its index", prefix(bytesOf("index-last.m4a"), 0.5), Opens::No},
        {"m4a cut inside its audio", prefix(bytesOf("index-first.m4a"), 0.5), Opens::Yes},
        {"m4a with a scrambled index", withNoise(bytesOf("index-first.m4a"), 0.0, 0.1), Opens::Either},
        {"m4a with noise in its audio", withNoise(bytesOf("index-last.m4a"), 0.3, 0.6), Opens::Yes},
        {"mp3 cut to its first bytes", prefix(bytesOf("plain.mp3"), 0.01), Opens::Either},
        {"mp3 with noise in its audio", withNoise(bytesOf("plain.mp3"), 0.3, 0.6), Opens::Yes},
        {"wav cut inside its header", firstBytes(bytesOf("source.wav"), 20), Opens::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reader = openBytes(c.bytes);
        if (c.opens != Opens::Either) {
            EXPECT_EQ(reader != nullptr, c.opens == Opens::Yes);
        }
        if (reader == nullptr) continue;
        EXPECT_LE(reader->lengthInSamples, kFrames + 2048);
        const test::Channels audio = test::readAll(*reader, 4096);
        for (const auto& channel : audio)
            EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float x) { return std::isfinite(x); }));
    }
}

TEST_F(FfmpegDamagedStreamTest, TruncatedM4aReadsItsSurvivingAudioThenSilence) {
    const juce::MemoryBlock whole = bytesOf("index-first.m4a");
    const auto intact = openBytes(whole);
    const auto truncated = openBytes(prefix(whole, 0.5));
    ASSERT_NE(intact, nullptr);
    ASSERT_NE(truncated, nullptr);
    // The index still describes the whole file.
    EXPECT_EQ(truncated->lengthInSamples, intact->lengthInSamples);

    constexpr int kSpan = 22050;
    const test::Channels intactStart = test::readRange(*intact, 0, kSpan);
    const test::Channels survivingStart = test::readRange(*truncated, 0, kSpan);
    EXPECT_LE(test::maxAbsDifference(intactStart[0].data(), survivingStart[0].data(), kSpan), 1e-5f);
    const test::Channels lostEnd = test::readRange(*truncated, truncated->lengthInSamples - kSpan, kSpan);
    for (const auto& channel : lostEnd)
        EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float x) { return x == 0.0f; }));
}

TEST_F(FfmpegDamagedStreamTest, LengthTheBytesCannotHoldIsMeasuredByDecoding) {
    juce::MemoryBlock lying = bytesOf("plain.flac");
    // The stream header's 36-bit total sample count, its last 4.5 bytes,
    // set to its maximum: eighteen days at 44.1 kHz.
    constexpr int kTotalSamplesEnd = 26;
    ASSERT_GT(lying.getSize(), static_cast<size_t>(kTotalSamplesEnd));
    ASSERT_EQ(std::memcmp(lying.getData(), "fLaC", 4), 0);
    lying[kTotalSamplesEnd - 5] = static_cast<char>(lying[kTotalSamplesEnd - 5] | 0x0f);
    for (int i = kTotalSamplesEnd - 4; i < kTotalSamplesEnd; ++i) lying[i] = static_cast<char>(0xff);

    const auto reader = openBytes(lying);

    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, kFrames);
}

TEST_F(FfmpegDamagedStreamTest, StreamStaysWithTheCallerWhenOpeningFailsWithoutDeletion) {
    FfmpegAudioFormat format;
    juce::MemoryInputStream stream(test::randomBytes(4096, 5));
    EXPECT_EQ(format.createReaderFor(&stream, false), nullptr);
    EXPECT_EQ(stream.getTotalLength(), 4096);
    EXPECT_EQ(format.createReaderFor(new juce::MemoryInputStream(test::randomBytes(4096, 6)), true), nullptr);
}

}  // namespace
}  // namespace quorvel
