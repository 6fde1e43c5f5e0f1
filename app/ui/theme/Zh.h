#pragma once

#include <juce_core/juce_core.h>

namespace quorvel {

// The window's texts are Chinese, written as UTF-8 literals; JUCE reads a
// plain char pointer as ASCII.
inline juce::String zh(const char* utf8) { return juce::String(juce::CharPointer_UTF8(utf8)); }

}  // namespace quorvel
