/*
 * Trims a nickname and checks it code point by code point, without folding case or composition as
 * e-mail addresses are, so it is kept as the user wrote it.
 */
#include "auth/nickname.h"

#include <utf8proc.h>

#include <vector>

#include "auth/utf8_text.h"

namespace quorvel::sync {
namespace {

// Counts code points, not bytes or visible symbols: two emoji linked by a zero-width joiner count
// as three.
constexpr size_t kMaxNicknameCharacters = 64;

bool reordersText(utf8proc_int32_t c) {
    return c == 0x061C                       // Arabic letter mark
           || c == 0x200E || c == 0x200F     // left-to-right and right-to-left marks
           || (c >= 0x202A && c <= 0x202E)   // embeddings and overrides
           || (c >= 0x2066 && c <= 0x2069);  // isolates
}

}  // namespace

// `nickname` is assigned before the checks run, so it holds refused text after false and may be
// used only on true.
bool normaliseNickname(const std::string& text, std::string& nickname, std::string& error) {
    nickname = trimmedOfSpaces(text);
    if (nickname.empty()) {
        error = "the nickname must not be empty";
        return false;
    }
    std::vector<int32_t> codePoints;
    if (!codePointsOf(nickname, codePoints)) {
        error = "the nickname is not valid UTF-8 text";
        return false;
    }
    for (const int32_t c : codePoints) {
        const utf8proc_category_t category = utf8proc_category(c);
        if (category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_ZL || category == UTF8PROC_CATEGORY_ZP) {
            error = "the nickname must not contain control characters or line breaks";
            return false;
        }
        // These marks are format characters, a category the test above lets through for the
        // joiner's sake, so they are listed one by one.
        if (reordersText(c)) {
            error = "the nickname must not contain characters that change the direction of text";
            return false;
        }
    }
    if (codePoints.size() > kMaxNicknameCharacters) {
        error = "the nickname is longer than " + std::to_string(kMaxNicknameCharacters) + " characters";
        return false;
    }
    return true;
}

}  // namespace quorvel::sync
