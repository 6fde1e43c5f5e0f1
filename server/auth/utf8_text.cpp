/*
 * Trims by byte search and decodes UTF-8 one sequence at a time with utf8proc, stopping at the
 * first malformed one.
 */
#include "auth/utf8_text.h"

#include <utf8proc.h>

namespace quorvel::sync {

std::string trimmedOfSpaces(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool codePointsOf(const std::string& text, std::vector<int32_t>& out) {
    out.clear();
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    for (utf8proc_ssize_t at = 0; at < size;) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(bytes + at, size - at, &c);
        // utf8proc_iterate gives a negative number for a malformed or cut-off sequence, otherwise
        // the bytes consumed, e.g. 2 for é.
        if (n < 0) return false;
        out.push_back(c);
        at += n;
    }
    return true;
}

}  // namespace quorvel::sync
