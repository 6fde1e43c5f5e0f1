#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace quorvel {

// True when `file`, after symbolic links, is a plain file on disk. Nothing
// else is opened for reading as audio or as the library: a named pipe blocks
// its reader until a writer comes, a device may never end, a folder holds no
// audio.
bool isRegularFile(const juce::File& file);

// Decodes a whole audio file into what the engine plays: interleaved stereo
// float at `engineRate`, a mono file on both channels. A file at another rate
// goes through the engine's converter (kelvo/rate_converter.h), the one the
// command-line tools and so the analyser use: its length is then the file's
// duration at `engineRate`, to the nearest frame. On failure `error` names
// the file and the reason the user sees.
// Without decoding: checks that `file` opens as audio and gives in `frames`
// the exact length decodeForEngine would produce. Fails as decoding would.
bool probeForEngine(juce::AudioFormatManager& formats, const juce::File& file, double engineRate, juce::int64& frames,
                    juce::String& error);

bool decodeForEngine(juce::AudioFormatManager& formats, const juce::File& file, double engineRate,
                     std::vector<float>& samples, double& durationSec, juce::String& error);

}  // namespace quorvel
