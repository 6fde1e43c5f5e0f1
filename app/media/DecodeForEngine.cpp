#include "media/DecodeForEngine.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <sys/stat.h>

namespace quorvel {

bool isRegularFile(const juce::File& file) {
    struct stat info {};
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

constexpr int kDecodeBlock = 1024;
constexpr juce::int64 kMaxFramesPerByte = 256;
constexpr double kMaxTrackSeconds = 4.0 * 3600.0;

// A reader for a file that can be decoded, or null with `error` saying why.
std::unique_ptr<juce::AudioFormatReader> openForEngine(juce::AudioFormatManager& formats, const juce::File& file,
                                                       juce::String& error) {
    if (file.exists() && !isRegularFile(file)) {
        error = "cannot decode: " + file.getFileName() + " (not a regular file)";
        return nullptr;
    }
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr) {
        error = "cannot decode: " + file.getFileName() + " (unsupported or corrupt)";
        return nullptr;
    }
    if (reader->lengthInSamples <= 0 || reader->sampleRate <= 0.0) {
        error = "cannot decode: " + file.getFileName() + " (empty file)";
        return nullptr;
    }
    // A damaged header can claim billions of frames; no codec packs more
    // than a few hundred frames into a byte, and a track of hours is no DJ
    // material. Both would otherwise exhaust memory.
    if (reader->lengthInSamples > kMaxFramesPerByte * std::max<juce::int64>(1, file.getSize()) ||
        static_cast<double>(reader->lengthInSamples) / reader->sampleRate > kMaxTrackSeconds) {
        error = "cannot decode: " + file.getFileName() + " (unsupported or corrupt)";
        return nullptr;
    }
    return reader;
}

// What a decoding produces: the file's length at the engine's rate, and 64
// frames more that flush the resampler's history.
juce::int64 engineFramesOf(const juce::AudioFormatReader& reader, double engineRate) {
    const double length = static_cast<double>(reader.lengthInSamples);
    return static_cast<juce::int64>(std::ceil(length * engineRate / reader.sampleRate)) + 64;
}

}  // namespace

bool probeForEngine(juce::AudioFormatManager& formats, const juce::File& file, double engineRate, juce::int64& frames,
                    juce::String& error) {
    const std::unique_ptr<juce::AudioFormatReader> reader = openForEngine(formats, file, error);
    if (reader == nullptr) return false;
    frames = engineFramesOf(*reader, engineRate);
    return true;
}

bool decodeForEngine(juce::AudioFormatManager& formats, const juce::File& file, double engineRate,
                     std::vector<float>& samples, double& durationSec, juce::String& error) {
    std::unique_ptr<juce::AudioFormatReader> reader = openForEngine(formats, file, error);
    if (reader == nullptr) return false;
    const double fileRate = reader->sampleRate;
    const juce::int64 total = engineFramesOf(*reader, engineRate);
    juce::AudioFormatReaderSource source(reader.release(), true);
    juce::ResamplingAudioSource resampler(&source, false, 2);
    resampler.setResamplingRatio(fileRate / engineRate);
    resampler.prepareToPlay(kDecodeBlock, engineRate);

    samples.clear();
    try {
        samples.reserve(static_cast<size_t>(total) * 2);
    } catch (const std::bad_alloc&) {
        error = "cannot decode: " + file.getFileName() + " (not enough memory)";
        return false;
    }
    juce::AudioBuffer<float> block(2, kDecodeBlock);
    for (juce::int64 done = 0; done < total;) {
        const int n = static_cast<int>(std::min<juce::int64>(kDecodeBlock, total - done));
        block.clear();
        resampler.getNextAudioBlock(juce::AudioSourceChannelInfo(&block, 0, n));
        const float* left = block.getReadPointer(0);
        const float* right = block.getReadPointer(1);
        for (int i = 0; i < n; ++i) {
            samples.push_back(left[i]);
            samples.push_back(right[i]);
        }
        done += n;
    }
    resampler.releaseResources();
    durationSec = static_cast<double>(samples.size() / 2) / engineRate;
    return !samples.empty();
}

}  // namespace quorvel
