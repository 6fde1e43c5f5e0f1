#include "media/DecodeForEngine.h"

#include <algorithm>
#include <new>

#include <sys/stat.h>

#include "kelvo/rate_converter.h"

namespace quorvel {

bool isRegularFile(const juce::File& file) {
    struct stat info {};
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

constexpr int kDecodeBlock = 65536;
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

// What a decoding produces: the file's length at the engine's rate, as the
// converter promises it.
juce::int64 engineFramesOf(const juce::AudioFormatReader& reader, double engineRate) {
    return kelvo::converted_frames(reader.lengthInSamples, reader.sampleRate, engineRate);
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
    const juce::int64 total = engineFramesOf(*reader, engineRate);
    // The converter the command-line tools use too, so that the analysis of
    // a file and its playback hear the same audio.
    kelvo::RateConverter converter(reader->sampleRate, engineRate, 2);
    if (!converter.error().empty()) {
        error = "cannot decode: " + file.getFileName() + " (" + juce::String(converter.error()) + ")";
        return false;
    }

    samples.clear();
    try {
        samples.reserve(static_cast<size_t>(total) * 2);
    } catch (const std::bad_alloc&) {
        error = "cannot decode: " + file.getFileName() + " (not enough memory)";
        return false;
    }
    juce::AudioBuffer<float> block(2, kDecodeBlock);
    std::vector<float> interleaved(static_cast<size_t>(kDecodeBlock) * 2);
    for (juce::int64 done = 0; done < reader->lengthInSamples;) {
        const int n = static_cast<int>(std::min<juce::int64>(kDecodeBlock, reader->lengthInSamples - done));
        // A mono file arrives on both channels; what a damaged file cannot
        // give reads as silence.
        reader->read(&block, 0, n, done, true, true);
        const float* left = block.getReadPointer(0);
        const float* right = block.getReadPointer(1);
        for (int i = 0; i < n; ++i) {
            interleaved[static_cast<size_t>(i) * 2] = left[i];
            interleaved[static_cast<size_t>(i) * 2 + 1] = right[i];
        }
        if (!converter.push(interleaved.data(), static_cast<size_t>(n), samples)) break;
        done += n;
    }
    if (!converter.finish(samples)) {
        error = "cannot decode: " + file.getFileName() + " (" + juce::String(converter.error()) + ")";
        return false;
    }
    durationSec = static_cast<double>(samples.size() / 2) / engineRate;
    return !samples.empty();
}

}  // namespace quorvel
