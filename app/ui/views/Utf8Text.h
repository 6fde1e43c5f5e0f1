#pragma once

#include <juce_core/juce_core.h>

namespace quorvel {

// The sources are UTF-8, but juce::String reads a plain char* as ASCII: the
// views' Chinese texts go through here.
inline juce::String utf8Text(const char* text) { return juce::String(juce::CharPointer_UTF8(text)); }

}  // namespace quorvel
