#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace quorvel::test {

// A folder of its own for one test, deleted with it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }

private:
    juce::File folder;
};

// Planar audio, one vector per channel.
using Channels = std::vector<std::vector<float>>;

Channels sine(double frequency, double rate, int frames, int channels);
// Rising from fromHz to toHz: no two stretches look alike, so a read from
// the wrong place cannot pass for the right one.
Channels chirp(double fromHz, double toHz, double rate, int frames, int channels);

// 16-bit integers, or with 32 bits floating point (what a float decodes to unchanged).
bool writeWav(const juce::File& file, const Channels& audio, double rate, int bitsPerSample = 16);
// Runs the ffmpeg command-line tool: ffmpeg -i source <codecArgs> target.
bool encodeWithFfmpeg(const juce::File& source, const juce::File& target, const juce::StringArray& codecArgs);
bool writeBytes(const juce::File& file, const juce::MemoryBlock& bytes);
juce::MemoryBlock randomBytes(size_t count, juce::int64 seed);

// The whole stated length, read front to back in blocks of `blockSize`.
Channels readAll(juce::AudioFormatReader& reader, int blockSize);
Channels readRange(juce::AudioFormatReader& reader, juce::int64 start, int frames);

// Normalised correlation of the first `count` samples of a and b.
double correlation(const float* a, const float* b, size_t count);
float maxAbsDifference(const float* a, const float* b, size_t count);
// The power of `frequency` in `count` samples of x from `from` (Goertzel),
// per sample, so that stretches of any length compare.
double tonePower(const std::vector<float>& x, size_t from, size_t count, double frequency, double rate);
// The largest magnitude from `from` up to `to`.
double peakOf(const std::vector<float>& x, size_t from, size_t to);

}  // namespace quorvel::test
