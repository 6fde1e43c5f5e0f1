#pragma once

#include <string>

namespace quorvel::sync {

// A nickname as kept: trimmed of ASCII spaces and tabs, 1 to 64 characters
// of UTF-8. Refused: control characters (C0, DEL, C1), line and paragraph
// separators, and direction overrides, embeddings, isolates and marks, which
// would let a name show its text in another order than it holds (U+202E
// between "evil" and "gnp.exe" shows "evilexe.png"). The zero-width joiner
// stays: joined emoji need it. A nickname is text, never markup: "<b>" is
// kept as those three characters, and clients show it as text.
bool normaliseNickname(const std::string& text, std::string& nickname, std::string& error);

}  // namespace quorvel::sync
