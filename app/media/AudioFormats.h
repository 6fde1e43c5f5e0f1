#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace quorvel {

// The framework's basic formats, then an FFmpeg-backed reader for whatever
// they cannot open (AAC and M4A on Linux among them).
void registerAudioFormats(juce::AudioFormatManager& manager);

}  // namespace quorvel
