#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

#include "waveform/TrackBands.h"

namespace quorvel {

// How a waveform's colour follows its bands: the low band red, the mid
// green, the high blue, blended by their levels and brought to one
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

}  // namespace WaveformPalette

}  // namespace quorvel
