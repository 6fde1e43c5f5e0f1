/*
 * Makes test signals, stores them as files, reads files back and measures the result. Generated
 * and decoded audio share one planar form, so what a test wrote can be compared directly with what
 * a reader returned. The signals follow from their arguments and the random bytes from their seed,
 * which makes a failing case repeatable. The file writers report failure through their return
 * value and leave it to the caller to check.
 */
#include "app/support/audio_fixtures.h"

#include <algorithm>
#include <cmath>

namespace quorvel::test {

// A name of its own, not the first free one: test programs run side by side
// would both take the same free name, and one would delete the other's files.
ScratchFolder::ScratchFolder()
    : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                 .getChildFile("quorvel_app_test_" + juce::Uuid().toString())) {
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder() { folder.deleteRecursively(); }

namespace {

// phaseAt gives the phase in radians for a frame index. The peak is at most 0.5, which leaves
// headroom before clipping, and every channel gets a copy of the same wave.
template <typename PhaseAt>
Channels tone(int frames, int channels, PhaseAt phaseAt) {
    std::vector<float> wave(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) wave[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(phaseAt(i)));
    return Channels(static_cast<size_t>(channels), wave);
}

}  // namespace

Channels sine(double frequency, double rate, int frames, int channels) {
    return tone(frames, channels, [=](int i) { return 2.0 * juce::MathConstants<double>::pi * frequency * i / rate; });
}

Channels chirp(double fromHz, double toHz, double rate, int frames, int channels) {
    const double seconds = frames / rate;
    return tone(frames, channels, [=](int i) {
        // The phase is the integral of the rising frequency, not frequency times time, which would
        // overshoot toHz. From 100 to 1100 Hz over 2 s the end is at 100 * 2 + 0.5 * 500 * 4 =
        // 1200 cycles, the mean 600 Hz for 2 s.
        const double t = i / rate;
        return 2.0 * juce::MathConstants<double>::pi * (fromHz * t + 0.5 * (toHz - fromHz) / seconds * t * t);
    });
}

bool writeWav(const juce::File& file, const Channels& audio, double rate, int bitsPerSample) {
    // A FileOutputStream on an existing file appends to it, so an old file must go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk()) return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, static_cast<unsigned int>(audio.size()), bitsPerSample, {}, 0));
    if (writer == nullptr) return false;
    // The writer owns the stream from here on. Releasing it before the null check would leak it
    // when no writer was made.
    stream.release();
    std::vector<const float*> planes;
    for (const auto& channel : audio) planes.push_back(channel.data());
    return writer->writeFromFloatArrays(planes.data(), static_cast<int>(planes.size()),
                                        static_cast<int>(audio.front().size()));
}

bool encodeWithFfmpeg(const juce::File& source, const juce::File& target, const juce::StringArray& codecArgs) {
    juce::StringArray command{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", source.getFullPathName()};
    command.addArray(codecArgs);
    command.add(target.getFullPathName());
    juce::ChildProcess ffmpeg;
    if (!ffmpeg.start(command)) return false;
    // Draining the output until it closes keeps ffmpeg from blocking on a full pipe.
    ffmpeg.readAllProcessOutput();
    return ffmpeg.getExitCode() == 0 && target.getSize() > 0;
}

bool writeBytes(const juce::File& file, const juce::MemoryBlock& bytes) {
    // Given no bytes, replaceWithData deletes the file; an empty file is wanted.
    if (bytes.isEmpty()) return file.deleteFile() && file.create().wasOk();
    return file.replaceWithData(bytes.getData(), bytes.getSize());
}

juce::MemoryBlock randomBytes(size_t count, juce::int64 seed) {
    juce::Random random(seed);
    juce::MemoryBlock bytes(count);
    random.fillBitsRandomly(bytes.getData(), count);
    return bytes;
}

Channels readRange(juce::AudioFormatReader& reader, juce::int64 start, int frames) {
    juce::AudioBuffer<float> buffer(static_cast<int>(reader.numChannels), frames);
    reader.read(&buffer, 0, frames, start, true, true);
    Channels out;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        out.emplace_back(buffer.getReadPointer(c), buffer.getReadPointer(c) + frames);
    return out;
}

Channels readAll(juce::AudioFormatReader& reader, int blockSize) {
    Channels all(reader.numChannels);
    for (juce::int64 start = 0; start < reader.lengthInSamples; start += blockSize) {
        // The last block is cut to what remains: 10000 frames in blocks of 4096 are read as 4096,
        // 4096 and 1808.
        const int n = static_cast<int>(juce::jmin<juce::int64>(blockSize, reader.lengthInSamples - start));
        const Channels block = readRange(reader, start, n);
        for (size_t c = 0; c < all.size(); ++c) all[c].insert(all[c].end(), block[c].begin(), block[c].end());
    }
    return all;
}

double correlation(const float* a, const float* b, size_t count) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < count; ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    // Silence on either side gives 0 instead of a division by zero. The means are not removed, so
    // a constant offset counts as likeness.
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
}

float maxAbsDifference(const float* a, const float* b, size_t count) {
    float worst = 0.0f;
    for (size_t i = 0; i < count; ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

double tonePower(const std::vector<float>& x, size_t from, size_t count, double frequency, double rate) {
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
    const double k = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    const size_t end = std::min(x.size(), from + count);
    for (size_t i = from; i < end; ++i) {
        // s1 and s2 carry the last two outputs of a resonator tuned to the frequency; the power
        // comes from them alone after the last sample.
        const double s = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // Dividing by n squared removes the length: a sine of amplitude A over whole cycles gives
    // about A * A / 4, so 0.5 gives 0.0625. An empty range gives 0.
    const double n = static_cast<double>(end > from ? end - from : 1);
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * n);
}

double peakOf(const std::vector<float>& x, size_t from, size_t to) {
    float m = 0.0f;
    for (size_t i = from; i < to && i < x.size(); ++i) m = std::max(m, std::fabs(x[i]));
    return m;
}

}  // namespace quorvel::test
