/*
 * Wraps libsodium for the rest of the service: random values come out as digits or hex, codes and
 * tokens go through a fast hash, and passwords through a slow one that takes turns.
 * initialiseSecrets has to succeed before anything else here is called.
 */
#include "auth/secrets.h"

#include <sodium.h>

#include <cstdio>
#include <vector>

#include "limits/turns.h"

namespace quorvel::sync {
namespace {

// Each Argon2 run holds 64 MiB. Without a bound, every request thread could
// hash at once (eight threads: over half a gigabyte); two at a time keeps
// the service's memory small and lets the others wait their turn.
Turns& hashingTurns() {
    static Turns turns(2);
    return turns;
}

std::string toHex(const unsigned char* bytes, size_t size) {
    // sodium_bin2hex also writes a closing zero byte, hence the extra one: 16 bytes need room for
    // 33 characters, and 32 are returned.
    std::vector<char> text(size * 2 + 1);
    sodium_bin2hex(text.data(), text.size(), bytes, size);
    return std::string(text.data(), size * 2);
}

std::string randomHex(size_t bytes) {
    std::vector<unsigned char> buffer(bytes);
    randombytes_buf(buffer.data(), buffer.size());
    return toHex(buffer.data(), buffer.size());
}

std::string blake2b(const std::string& text) {
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr,
                       0);
    return toHex(digest, sizeof digest);
}

}  // namespace

bool initialiseSecrets(std::string& error) {
    // sodium_init returns 1 when it has already run, so only a negative result is a failure.
    if (sodium_init() < 0) {
        error = "libsodium could not be initialised";
        return false;
    }
    return true;
}

std::string randomSignInCode() {
    char digits[8];
    // Draws evenly from 0 to 999999 and pads with zeros, so 42 becomes "000042". The code must
    // stay text, or those zeros are lost.
    std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(randombytes_uniform(1000000)));
    return digits;
}

std::string randomToken() { return randomHex(32); }

std::string randomUserId() { return randomHex(16); }

// The "token:" and "code:" prefixes keep the two kinds of hash apart. Changing either one
// invalidates what is already stored.
std::string hashToken(const std::string& token) { return blake2b("token:" + token); }

// `email` must be in its normalised form both when storing and when checking, or the right code
// will not match.
std::string hashSignInCode(const std::string& email, const std::string& code) {
    return blake2b("code:" + email + ":" + code);
}

bool hashPassword(const std::string& password, std::string& hash, std::string& error) {
    char out[crypto_pwhash_STRBYTES];
    // Held until the function returns, so the turn is given back on failure too.
    Turns::Turn turn(hashingTurns());
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        error = "out of memory while hashing the password";
        return false;
    }
    hash = out;
    return true;
}

bool passwordMatches(const std::string& password, const std::string& hash) {
    // An empty hash, meaning no password is set, never matches, and it is refused without waiting
    // for a turn.
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    Turns::Turn turn(hashingTurns());
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool sameSecret(const std::string& a, const std::string& b) {
    // The sizes are compared first because sodium_memcmp reads the same number of bytes from both.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quorvel::sync
