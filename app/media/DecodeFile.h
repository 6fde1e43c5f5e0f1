#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <vector>

namespace quorvel {

// How the application reads a whole track: the file decoded to interleaved
// stereo at the engine's rate, or false with the reason the user sees. Made
// once by whoever owns the formats and handed to the readers (the playback's
// read-ahead and the analysis), so neither holds the formats itself. Safe to
// call from several threads at once: every call opens its own reader.
using DecodeFile = std::function<bool(const juce::File& file, std::vector<float>& stereo, juce::String& error)>;

// `formats` must outlive what is returned.
DecodeFile decoderAtEngineRate(juce::AudioFormatManager& formats);

}  // namespace quorvel
