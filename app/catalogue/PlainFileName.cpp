/*
 * Checks a name byte by byte; bytes from 0x80 up pass, so UTF-8 names are accepted.
 */
#include "catalogue/PlainFileName.h"

namespace quorvel {

bool isPlainFileName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    // Unsigned, since a signed char above 0x7f would compare below 0x20.
    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

}  // namespace quorvel
