// Audio files for the command-line tools, in the engine's format:
// interleaved stereo float at 44100 Hz.
#pragma once

#include <string>
#include <vector>

namespace kelvo_tools {

// Decodes any format libsndfile reads (WAV, FLAC, OGG, MP3, ...), takes the
// first two channels (a mono file is doubled) and resamples to 44100 Hz.
bool decode_to_engine_format(const std::string& path, std::vector<float>& stereo, std::string& error);

// Writes interleaved stereo 44100 Hz as a 32-bit float WAV file.
bool write_wav(const std::string& path, const std::vector<float>& stereo, std::string& error);

}  // namespace kelvo_tools
