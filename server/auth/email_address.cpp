#include "auth/email_address.h"

#include <cctype>

namespace quorvel::sync {

bool normaliseEmail(const std::string& text, std::string& email, std::string& error) {
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    std::string trimmed = begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
    if (trimmed.empty()) {
        error = "an e-mail address is required";
        return false;
    }
    if (trimmed.size() > 254) {
        error = "the e-mail address is too long";
        return false;
    }
    for (unsigned char c : trimmed) {
        if (c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == ',' || c == ';' || c == '\\' || c == '"') {
            error = "the e-mail address contains characters an address cannot hold";
            return false;
        }
    }
    size_t at = trimmed.find('@');
    if (at == std::string::npos || at == 0 || trimmed.find('@', at + 1) != std::string::npos) {
        error = "the e-mail address needs exactly one @ with a name before it";
        return false;
    }
    std::string domain = trimmed.substr(at + 1);
    size_t dot = domain.find('.');
    if (domain.empty() || dot == std::string::npos || dot == 0 || domain.back() == '.') {
        error = "the e-mail address needs a domain such as example.org after the @";
        return false;
    }
    email.clear();
    for (unsigned char c : trimmed) email.push_back(static_cast<char>(std::tolower(c)));
    return true;
}

}  // namespace quorvel::sync
