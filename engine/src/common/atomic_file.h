// Whole-file reads and writes for the engine's files. A write replaces the
// file in one step, so a crash or a full disk never leaves a truncated file
// under the real name.
#pragma once

#include <string>

namespace kelvo {

// Appends the file's bytes to `text`; false when it cannot be opened.
bool read_whole_file(const std::string& path, std::string& text);

// Writes `text` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`. On failure the old file is left as it was and the
// temporary file is removed.
bool replace_file_atomically(const std::string& path, const std::string& text);

}  // namespace kelvo
