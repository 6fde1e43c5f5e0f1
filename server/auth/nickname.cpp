#include "auth/nickname.h"

#include <utf8proc.h>

namespace quorvel::sync {
namespace {

constexpr size_t kMaxNicknameCharacters = 64;

bool reordersText(utf8proc_int32_t c) {
    return c == 0x061C                       // Arabic letter mark
           || c == 0x200E || c == 0x200F     // left-to-right and right-to-left marks
           || (c >= 0x202A && c <= 0x202E)   // embeddings and overrides
           || (c >= 0x2066 && c <= 0x2069);  // isolates
}

}  // namespace

bool normaliseNickname(const std::string& text, std::string& nickname, std::string& error) {
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    nickname = begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
    if (nickname.empty()) {
        error = "the nickname must not be empty";
        return false;
    }
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(nickname.data());
    const auto size = static_cast<utf8proc_ssize_t>(nickname.size());
    size_t characters = 0;
    for (utf8proc_ssize_t at = 0; at < size; ++characters) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(bytes + at, size - at, &c);
        if (n < 0) {
            error = "the nickname is not valid UTF-8 text";
            return false;
        }
        const utf8proc_category_t category = utf8proc_category(c);
        if (category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP) {
            error = "the nickname must not contain control characters or line breaks";
            return false;
        }
        if (reordersText(c)) {
            error = "the nickname must not contain characters that change the direction of text";
            return false;
        }
        at += n;
    }
    if (characters > kMaxNicknameCharacters) {
        error = "the nickname is longer than " + std::to_string(kMaxNicknameCharacters) + " characters";
        return false;
    }
    return true;
}

}  // namespace quorvel::sync
