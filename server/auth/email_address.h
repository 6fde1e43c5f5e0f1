#pragma once

#include <string>

namespace quorvel::sync {

// The canonical form of an e-mail address, or false with a message when the
// text cannot be one. The form is NFKC then lower case (full-width letters,
// composed and decomposed accents, "É" and "é" all give one address, so one
// account), trimmed of ASCII spaces and tabs. Refused: text that is not
// UTF-8; invisible characters (zero-width, format characters such as the
// soft hyphen and direction overrides, anything Unicode lets a renderer
// ignore) and control characters, which could make two addresses that look
// alike or inject a header into the mail; empty, longer than 254 bytes, not
// one "@" with text on both sides, a dot-less domain, or spaces.
bool normaliseEmail(const std::string& text, std::string& email, std::string& error);

}  // namespace quorvel::sync
