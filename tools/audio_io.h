// Audio files for the command-line tools, in the engine's format:
// interleaved stereo float at the engine's rate (kelvo::kEngineRate).
#pragma once

#include <string>
#include <vector>

namespace kelvo_tools {

// Decodes any format libsndfile reads (WAV, FLAC, OGG, MP3, ...), takes the
// first two channels (a mono file is doubled) and converts to the engine's rate
// with the converter the application's decoding uses (kelvo/rate_converter.h).
bool decode_to_engine_format(const std::string& path, std::vector<float>& stereo, std::string& error);

// Writes interleaved stereo at the engine's rate as a 32-bit float WAV file.
bool write_wav(const std::string& path, const std::vector<float>& stereo, std::string& error);

}  // namespace kelvo_tools
