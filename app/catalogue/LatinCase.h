#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// `utf8` with Latin capitals as small letters: ASCII, Latin-1, Latin
// Extended-A and Extended Additional, and the full-width forms that Chinese
// input methods type. Every other character, Chinese included, and any byte
// that is not valid UTF-8 is kept as it is, so the result can be searched
// byte by byte for a word folded the same way. Any thread.
std::string foldLatinCase(std::string_view utf8);

}  // namespace quorvel
