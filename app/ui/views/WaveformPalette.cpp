#include "ui/views/WaveformPalette.h"

#include <algorithm>
#include <cmath>

namespace quorvel::WaveformPalette {

juce::Colour colourOf(float lowLevel, float midLevel, float highLevel) {
    // Squared, so the band that leads gives the hue and a mix of all three
    // does not fade to one beige.
    const auto squared = [](float v) { return v * v; };
    const float wl = squared(std::max(0.0f, lowLevel)), wm = squared(std::max(0.0f, midLevel) * midWeight),
                wh = squared(std::max(0.0f, highLevel) * highWeight);
    const float sum = wl + wm + wh;
    if (!(sum > 0.0f)) return low.withMultipliedBrightness(0.5f);
    float r = (wl * low.getFloatRed() + wm * mid.getFloatRed() + wh * high.getFloatRed()) / sum;
    float g = (wl * low.getFloatGreen() + wm * mid.getFloatGreen() + wh * high.getFloatGreen()) / sum;
    float b = (wl * low.getFloatBlue() + wm * mid.getFloatBlue() + wh * high.getFloatBlue()) / sum;
    // A blend of two colours is darker than either; every column is shown
    // at the same brightness, its height alone telling the level.
    const float top = std::max({r, g, b});
    if (top > 0.0f) {
        const float gain = 0.92f / top;
        r *= gain;
        g *= gain;
        b *= gain;
    }
    return juce::Colour::fromFloatRGBA(r, g, b, 1.0f);
}

float bodyOf(const TrackBands& bands, size_t block) {
    constexpr float kBodyGain = 1.6f;
    const float l = TrackBands::levelOf(bands.low[block]), m = TrackBands::levelOf(bands.mid[block]),
                h = TrackBands::levelOf(bands.high[block]);
    return std::min(1.0f, kBodyGain * std::sqrt(l * l + m * m + h * h));
}

std::vector<juce::Colour> blockColours(const TrackBands& bands) {
    std::vector<juce::Colour> colours;
    colours.reserve(bands.blocks());
    for (size_t i = 0; i < bands.blocks(); ++i)
        colours.push_back(colourOf(TrackBands::levelOf(bands.low[i]), TrackBands::levelOf(bands.mid[i]),
                                   TrackBands::levelOf(bands.high[i])));
    return colours;
}

}  // namespace quorvel::WaveformPalette
