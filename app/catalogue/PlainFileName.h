#pragma once

#include <string>

namespace quorvel {

// Whether a name from elsewhere (a fetched library) may be compared with the
// names of the user's files: a bare file name, not a path, no control
// characters, not "." or "..", at most 255 bytes. Anything else never
// reaches the catalogue.
bool isPlainFileName(const std::string& name);

}  // namespace quorvel
