#pragma once

#include <string>

namespace quorvel::sync {

// The canonical form of an e-mail address (trimmed, lower case), or false
// with a message when the text cannot be one: empty, longer than 254 bytes,
// no single "@" with text on both sides, a dot-less domain, or spaces and
// control characters, which would let a header be injected into the mail.
bool normaliseEmail(const std::string& text, std::string& email, std::string& error);

}  // namespace quorvel::sync
