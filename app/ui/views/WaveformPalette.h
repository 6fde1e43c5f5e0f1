#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

#include "waveform/TrackBands.h"

namespace quorvel {

// How a waveform's colour follows its bands: the low band red, the mid
// green, the high blue, blended by their levels' squares and brought to one
// brightness, so a kick reads red, a voice or a chord green and hi-hats
// blue, and a full mix somewhere between. Music's level falls with
// frequency; the mid and high bands are weighted up (6 and 12 dB) so that
// they show at all beside the bass.
namespace WaveformPalette {

const juce::Colour low{0xffe0452b};
const juce::Colour mid{0xff7fb069};
const juce::Colour high{0xff4aa3e8};
constexpr float midWeight = 2.0f;
constexpr float highWeight = 4.0f;

// Linear band levels; silence (all three 0) gives the low colour dimmed.
juce::Colour colourOf(float lowLevel, float midLevel, float highLevel);
// Every block's colour, worked out once per track.
std::vector<juce::Colour> blockColours(const TrackBands& bands);
// How loud a block sounds, 0 to 1: its bands' levels together, scaled so a
// loud mastered track reaches about the full height while its kicks still
// stand above what lies between them (the peaks of such a track are all
// near full scale and show no rhythm).
float bodyOf(const TrackBands& bands, size_t block);

}  // namespace WaveformPalette

}  // namespace quorvel
