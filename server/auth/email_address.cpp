/*
 * Reduces the spellings of an e-mail address to one canonical text, so that it can serve as an
 * account key. The raw text is checked for size, encoding and invisible characters, then folded by
 * NFKC and lower-casing. The syntax checks run on the folded result, since folding can create
 * characters the raw text did not have.
 */
#include "auth/email_address.h"

#include <utf8proc.h>

#include <cstdlib>
#include <vector>

#include "auth/utf8_text.h"

namespace quorvel::sync {
namespace {

// Decides by Unicode category first, then by the property for characters a renderer may ignore.
// The zero-width space U+200B is caught as a format character; the Hangul filler U+3164 counts as
// a letter and is caught only by `ignorable`.
bool invisibleOrControl(utf8proc_int32_t c) {
    const utf8proc_property_t* property = utf8proc_get_property(c);
    switch (property->category) {
        case UTF8PROC_CATEGORY_CC:  // control
        case UTF8PROC_CATEGORY_CF:  // format: zero-width, soft hyphen, direction marks
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_CN:  // unassigned
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP: return true;
        default: return property->ignorable;  // e.g. the Hangul filler, variation selectors
    }
}

// NFKC of UTF-8 text, or false when it is not UTF-8.
bool nfkc(const std::string& text, std::string& out) {
    // utf8proc allocates the result and leaves it to the caller to free. On a negative length
    // there is no buffer to release.
    utf8proc_uint8_t* mapped = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                     &mapped, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT));
    if (length < 0) return false;
    out.assign(reinterpret_cast<const char*>(mapped), static_cast<size_t>(length));
    std::free(mapped);
    return true;
}

// Lower case, code point by code point; the text is known to be UTF-8.
std::string lowerCase(const std::string& text) {
    std::vector<int32_t> codePoints;
    codePointsOf(text, codePoints);
    std::string lower;
    for (const int32_t c : codePoints) {
        // Four bytes is the longest UTF-8 form of a code point.
        utf8proc_uint8_t encoded[4];
        const utf8proc_ssize_t n = utf8proc_encode_char(utf8proc_tolower(c), encoded);
        lower.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(n));
    }
    return lower;
}

}  // namespace

bool normaliseEmail(const std::string& text, std::string& email, std::string& error) {
    const std::string trimmed = trimmedOfSpaces(text);
    if (trimmed.empty()) {
        error = "an e-mail address is required";
        return false;
    }
    // A loose bound on the work below. The real limit of 254 applies to the folded form, which may
    // be shorter: 100 full-width letters take 300 bytes here and 100 afterwards.
    if (trimmed.size() > 1024) {
        error = "the e-mail address is too long";
        return false;
    }
    std::vector<int32_t> codePoints;
    if (!codePointsOf(trimmed, codePoints)) {
        error = "the e-mail address is not valid UTF-8 text";
        return false;
    }
    for (const int32_t c : codePoints) {
        if (invisibleOrControl(c)) {
            error = "the e-mail address contains invisible or control characters";
            return false;
        }
    }
    // Lowering can undo a composition NFKC made (rarely), hence NFKC again.
    std::string folded;
    if (!nfkc(trimmed, folded) || !nfkc(lowerCase(folded), email)) {
        error = "the e-mail address is not valid UTF-8 text";
        return false;
    }
    if (email.size() > 254) {
        error = "the e-mail address is too long";
        return false;
    }
    // Runs after folding, because NFKC turns a full-width "<" or an ideographic space into the
    // ASCII one. `unsigned char` keeps the bytes of non-ASCII letters above 0x7f; as negative
    // values they would pass for control characters.
    for (unsigned char c : email) {
        if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';' || c == '\\' || c == '"') {
            error = "the e-mail address contains characters an address cannot hold";
            return false;
        }
    }
    size_t at = email.find('@');
    if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos) {
        error = "the e-mail address needs exactly one @ with a name before it";
        return false;
    }
    const std::string domain = email.substr(at + 1);
    // ".org" fails for its leading dot, "example." for its trailing one, and "localhost" for
    // having none.
    size_t dot = domain.find('.');
    if (domain.empty() || dot == std::string::npos || dot == 0 || domain.back() == '.') {
        error = "the e-mail address needs a domain such as example.org after the @";
        return false;
    }
    return true;
}

}  // namespace quorvel::sync
