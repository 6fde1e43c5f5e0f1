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

}  // namespace kelvo_tools
