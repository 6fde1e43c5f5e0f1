// Whole-file reads and writes for the engine's files. A write replaces the
// file in one step, so a crash or a full disk never leaves a truncated file
// under the real name.
#pragma once

#include <cstddef>
#include <string>

namespace kelvo {

// The largest file read whole. A library of a hundred thousand tracks is a
// few tens of megabytes; anything far beyond is not one of the engine's files.
constexpr size_t kMaxReadFileBytes = size_t{256} << 20;

enum class FileRead { Read, Missing, Refused };

// Appends the file's bytes to `text`. Missing when nothing is at `path`;
// Refused, with the reason in `error`, for what cannot be read or is not a
// regular file of at most kMaxReadFileBytes (a device, a pipe or a folder is
// refused without reading from it).
FileRead read_whole_file(const std::string& path, std::string& text, std::string& error);

// Writes `text` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`. On failure the old file is left as it was and the
// temporary file is removed.
bool replace_file_atomically(const std::string& path, const std::string& text);

}  // namespace kelvo
