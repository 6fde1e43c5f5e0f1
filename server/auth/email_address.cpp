#include "auth/email_address.h"

#include <utf8proc.h>

#include <cstdlib>

namespace quorvel::sync {
namespace {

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
    std::string lower;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t at = 0;
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    while (at < size) {
        utf8proc_int32_t c = 0;
        at += utf8proc_iterate(bytes + at, size - at, &c);
        utf8proc_uint8_t encoded[4];
        const utf8proc_ssize_t n = utf8proc_encode_char(utf8proc_tolower(c), encoded);
        lower.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(n));
    }
    return lower;
}

}  // namespace

bool normaliseEmail(const std::string& text, std::string& email, std::string& error) {
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    const std::string trimmed = begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
    if (trimmed.empty()) {
        error = "an e-mail address is required";
        return false;
    }
    if (trimmed.size() > 1024) {
        error = "the e-mail address is too long";
        return false;
    }
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(trimmed.data());
    const auto size = static_cast<utf8proc_ssize_t>(trimmed.size());
    for (utf8proc_ssize_t at = 0; at < size;) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(bytes + at, size - at, &c);
        if (n < 0) {
            error = "the e-mail address is not valid UTF-8 text";
            return false;
        }
        if (invisibleOrControl(c)) {
            error = "the e-mail address contains invisible or control characters";
            return false;
        }
        at += n;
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
    size_t dot = domain.find('.');
    if (domain.empty() || dot == std::string::npos || dot == 0 || domain.back() == '.') {
        error = "the e-mail address needs a domain such as example.org after the @";
        return false;
    }
    return true;
}

}  // namespace quorvel::sync
