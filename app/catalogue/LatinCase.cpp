#include "catalogue/LatinCase.h"

namespace quorvel {

namespace {

char32_t foldCodePoint(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    if (c >= 0xC0 && c <= 0xDE) return c == 0xD7 ? c : c + 0x20;  // U+00D7 is the multiplication sign
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130) return U'i';  // capital I with dot above
        if (c == 0x178) return 0xFF;  // capital Y with diaeresis
        if (c == 0x17F) return U's';  // long s
        // Capitals sit on even code points, except between U+0139 and
        // U+0148 and after U+0178, where they sit on odd ones; U+0131, U+0138
        // and U+0149 have no pair.
        const bool oddCapitals = (c >= 0x139 && c <= 0x148) || c >= 0x179;
        if (c == 0x131 || c == 0x138 || c == 0x149) return c;
        return (c % 2 == 1) == oddCapitals ? c + 1 : c;
    }
    if (c == 0x1E9E) return 0xDF;  // capital sharp s
    if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) return c % 2 == 0 ? c + 1 : c;
    if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;  // full-width capitals
    return c;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::string foldLatinCase(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead >= 'A' && lead <= 'Z' ? lead + 0x20 : lead);
            ++i;
            continue;
        }
        // Only the two- and three-byte forms hold letters that fold; longer
        // forms and broken sequences are copied byte for byte.
        size_t length = 0;
        char32_t c = 0;
        if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
            length = 2;
            c = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            c = lead & 0x0F;
        }
        bool whole = length > 0 && i + length <= utf8.size();
        for (size_t k = 1; whole && k < length; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i + k]);
            if (!continuation(b)) whole = false;
            c = (c << 6) | (b & 0x3F);
        }
        if (!whole || (length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)))) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        appendUtf8(out, foldCodePoint(c));
        i += length;
    }
    return out;
}

}  // namespace quorvel
