#pragma once

#include <string>

namespace quorvel::sync {

// Random values and one-way hashes, all from libsodium. The store keeps only
// hashes: of passwords (Argon2id, salted, slow on purpose) and of codes and
// tokens (BLAKE2b, fast, since these are random and short-lived).

// Must run once before the others; false when libsodium cannot start.
bool initialiseSecrets(std::string& error);

std::string randomSignInCode();  // six decimal digits
std::string randomToken();       // 64 hex digits (256 random bits)
std::string randomUserId();      // 32 hex digits

// Hex BLAKE2b-256 of a token, or of a code tied to its e-mail address.
std::string hashToken(const std::string& token);
std::string hashSignInCode(const std::string& email, const std::string& code);

// Argon2id with the interactive limits; false when memory runs out.
bool hashPassword(const std::string& password, std::string& hash, std::string& error);
bool passwordMatches(const std::string& password, const std::string& hash);

// Comparison that takes the same time wherever the texts differ.
bool sameSecret(const std::string& a, const std::string& b);

}  // namespace quorvel::sync
