/*
 * Names the shared opaque colours as ARGB values, whose leading ff is full alpha. The
 * look-and-feel installs them as widget defaults and the views also read them directly, so
 * changing one value here recolours both.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quorvel {

// The dark palette every view paints with.
struct AmbrelColours {
    static inline const juce::Colour background{0xff121110};
    static inline const juce::Colour surface{0xff1d1b19};
    static inline const juce::Colour surfaceRaised{0xff262320};
    static inline const juce::Colour accent{0xffe8620a};
    static inline const juce::Colour accentDim{0xff9a4a16};
    static inline const juce::Colour text{0xffe8e4de};
    static inline const juce::Colour textDim{0xff9a938a};
    static inline const juce::Colour line{0xff35302b};
    static inline const juce::Colour good{0xff7fb069};
    static inline const juce::Colour warn{0xffd9a441};
};

}  // namespace quorvel
