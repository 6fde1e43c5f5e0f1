#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

// A track's waveform as the decks draw it, measured once from its decoded
// audio: for every block of `hopFrames` frames its peak and the level of its
// low (under about 200 Hz), mid and high (over about 4 kHz) bands. A byte
// each, so a five-minute track takes about 100 kB: the close-up draws any
// span of it without touching the audio again.
struct TrackBands {
    static constexpr int hopFrames = 512;
    // Band levels are bytes on a dB scale down to this (0 = this or less,
    // 255 = full scale); peaks are linear, 255 = full scale.
    static constexpr double floorDb = -60.0;

    double sampleRate = 44100.0;
    std::vector<std::uint8_t> peak, low, mid, high;  // one entry per block

    size_t blocks() const { return peak.size(); }
    double seconds() const { return static_cast<double>(blocks()) * hopFrames / sampleRate; }
    double blockSeconds() const { return hopFrames / sampleRate; }
    bool empty() const { return peak.empty(); }
    // Four arrays of one length, of a sensible size.
    bool consistent() const;

    // A band byte as a linear amplitude (0 for the floor).
    static float levelOf(std::uint8_t byte);
    static std::uint8_t byteOfLevel(double amplitude);
};

// Interleaved stereo at `sampleRate`; the bands of its mono sum.
TrackBands measureBands(const float* stereo, size_t frames, double sampleRate);

// The cache beside the library: one small file per track, named after the
// audio file's path, size and modification time, so a file changed on disk
// is measured anew and never shown with an old picture.
juce::File defaultBandsFolder();
juce::File bandsFileFor(const juce::File& folder, const juce::File& audio);

// Written whole or not at all (a temporary file moved into place); a save
// also removes the files of the same audio's earlier versions.
bool saveBands(const TrackBands& bands, const juce::File& target, juce::String& error);
// False with the reason for a missing, damaged or foreign file.
bool loadBands(const juce::File& source, TrackBands& bands, juce::String& error);

}  // namespace quorvel
