// Features files for the command-line tools: a JSON array of features
// records, as a library file or a hand-written list. Unlike the library,
// a tool has nothing to fall back on, so a missing file is an error too.
#pragma once

#include <string>
#include <vector>

#include "kelvo/track_features.h"

namespace kelvo_tools {

// The records with a path, in file order; false with a message naming the
// file when it is missing, not a regular file of a sane size, or not a JSON
// array. Unescaped control characters in its strings are read as they are,
// with a warning on standard error, as the application reads its library.
bool load_features_file(const std::string& path, std::vector<kelvo::TrackFeatures>& records, std::string& error);

// The part of a path after its last slash.
std::string base_name(const std::string& path);

// The record of an audio file: the one with its path, else the first whose
// path has the same file name (a seed's bare names, or a library made on
// another machine); null when none.
const kelvo::TrackFeatures* record_for(const std::vector<kelvo::TrackFeatures>& records, const std::string& file);

}  // namespace kelvo_tools
