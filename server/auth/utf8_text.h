// What the account fields share before their own rules: the text without
// the spaces and tabs around it, and its code points. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::sync {

// `text` without the spaces and tabs at either end.
std::string trimmedOfSpaces(const std::string& text);

// The code points of `text` in order, or false (and `out` unspecified) when
// the text is not UTF-8.
bool codePointsOf(const std::string& text, std::vector<int32_t>& out);

}  // namespace quorvel::sync
