#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace quorvel {

// Decodes a whole audio file into what the engine plays: interleaved stereo
// float at `engineRate`, resampled when the file has another rate, a mono
// file on both channels, and 64 frames more than the file holds to flush the
// resampler. On failure `error` names the file and the reason the user sees.
bool decodeForEngine(juce::AudioFormatManager& formats, const juce::File& file, double engineRate,
                     std::vector<float>& samples, double& durationSec, juce::String& error);

}  // namespace quorvel
