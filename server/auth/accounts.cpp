/*
 * Turns account requests into replies. The handlers that take an e-mail address from the body
 * normalise it and count the attempt before they look at codes or passwords. Helpers returning
 * bool fill `refusal` when they answer false, and the caller sends that reply as it is. A code
 * goes from sendCode into the store as a hash, and verifyCode or passwordReset spends it through
 * consumeCode. verifyCode and passwordLogin end in issueToken, and authenticate later turns such a
 * token back into a user record.
 */
#include "auth/accounts.h"

#include "auth/email_address.h"
#include "auth/nickname.h"
#include "auth/secrets.h"
#include "clock.h"
#include "http/json_input.h"

#include <chrono>
#include <thread>

namespace quorvel::sync {
namespace {

// Given to claimCodeTry and compared again with the claimed record in consumeCode, so both must
// use this one value.
constexpr int64_t kMaxCodeTries = 5;
constexpr size_t kMinPasswordLength = 8;
// In bytes. It also bounds what is checked at login and as the current password: nothing longer
// can be set here, so nothing longer can be right.
constexpr size_t kMaxPasswordLength = 1024;
// The wait of each attempt at an account past its ceiling: many addresses
// together get a guess a second per request thread at most, while the
// owner's attempt still goes through, a second late.
constexpr auto kSlowDown = std::chrono::seconds(1);

// Both limits are inclusive: 8 and 1024 bytes pass, 7 and 1025 do not. `error` is written only on
// false.
bool checkNewPassword(const std::string& password, const std::string& confirmation, std::string& error) {
    if (password.size() < kMinPasswordLength) {
        error = "the new password needs at least " + std::to_string(kMinPasswordLength) + " characters";
        return false;
    }
    if (password.size() > kMaxPasswordLength) {
        error = "the new password is longer than " + std::to_string(kMaxPasswordLength) + " bytes";
        return false;
    }
    if (password != confirmation) {
        error = "the new password and its confirmation differ";
        return false;
    }
    return true;
}

// A hash to check against when there is none, so a refusal costs the same
// Argon2 time as a real check. Made once, from a password nobody can send.
const std::string& standInPasswordHash() {
    // A function-local static is initialised by one thread while others wait, so requests arriving
    // together share the same hash.
    static const std::string hash = [] {
        std::string made, error;
        hashPassword(randomToken(), made, error);
        return made;
    }();
    return hash;
}

// What a client may see of a user. The record also holds passwordHash, which must stay out of
// here; replies tell at most whether one is set.
nlohmann::json userJson(const UserRecord& user) {
    return {{"id", user.id}, {"email", user.email}, {"nickname", user.nickname}, {"avatarUrl", user.avatarUrl}};
}

}  // namespace

// All five are kept as references, so they must outlive this object.
Accounts::Accounts(const ServiceConfig& config, Store& store, CodeMailer& mailer, ServiceLog& log, SignInLimits& limits)
    : config(config), store(store), mailer(mailer), log(log), limits(limits) {}

// `what` lands in two sentences and must be a bare verb phrase: "sign in" logs "sign in failed:
// ..." and tells the client "the service could not sign in, try again later". The store's own
// message goes to the log, not to the client.
Reply Accounts::storeFailure(const std::string& what, const std::string& error) {
    log.write(what + " failed: " + error);
    return errorReply(500, "the service could not " + what + ", try again later");
}

bool Accounts::admit(const nlohmann::json& body, const std::string& clientAddress, std::string& email, Reply& refusal) {
    std::string text, error;
    if (!readText(body, "email", true, text, error) || !normaliseEmail(text, email, error)) {
        refusal = errorReply(400, error);
        return false;
    }
    return admitAttempt(email, clientAddress, refusal);
}

bool Accounts::admitAttempt(const std::string& email, const std::string& clientAddress, Reply& refusal) {
    // Starts as Refused, so nobody is let in unless the limits say so.
    Admission admission = Admission::Refused;
    std::string error;
    // False means the count itself failed, not that the limit was reached. The attempt is then
    // turned away with a 500 rather than let through uncounted.
    if (!limits.admit(email, clientAddress, wallClockMs(), admission, error)) {
        refusal = storeFailure("count a sign-in attempt", error);
        return false;
    }
    if (admission == Admission::Refused) {
        log.write("rate limit reached for " + email + " from " + clientAddress);
        refusal = errorReply(429, "too many sign-in attempts, try again in a few minutes");
        return false;
    }
    // A slowed attempt is still admitted. The sleep holds this request's thread and ends before
    // the caller checks any code or password.
    if (admission == Admission::Slowed) {
        log.write("slowing sign-in attempts for " + email + ": past its ceiling, from many addresses");
        std::this_thread::sleep_for(kSlowDown);
    }
    return true;
}

bool Accounts::addressMayTry(const std::string& clientAddress) {
    bool may = true;
    std::string error;
    // A failing count is met again, and reported, when the request is counted.
    if (!limits.addressMayTry(clientAddress, wallClockMs(), may, error)) return true;
    return may;
}

Reply Accounts::sendCode(const nlohmann::json& body, const std::string& clientAddress) {
    std::string email, error;
    Reply refusal;
    if (!admit(body, clientAddress, email, refusal)) return refusal;
    const std::string code = randomSignInCode();
    // The store gets the hash, while the plain code exists only in this call and the mail. The
    // record is keyed by e-mail and client address together, so a code must be used from the
    // address that asked for it. The lifetime is turned from seconds to milliseconds: 600 would
    // add 600000.
    if (!store.putCode(email, clientAddress, hashSignInCode(email, code), wallClockMs() + config.codeTtlSeconds * 1000,
                       error))
        return storeFailure("store a sign-in code", error);
    // Stored first, so a code is already known when its mail arrives. If mailing fails, the record
    // is removed, and `ignored` keeps that removal from overwriting the mailer's message, which
    // the 502 reply carries.
    if (!mailer.sendCode(email, code, error)) {
        std::string ignored;
        store.deleteCode(email, clientAddress, ignored);
        return errorReply(502, error);
    }
    return successReply({{"message", "code sent"}});
}

// Works in three steps whose order matters: claim a try, compare the hashes, then use the code up.
// Claiming first means a guess is counted before its outcome is known. Callers should finish their
// other input checks before this, since a call can cost a try or the code itself.
bool Accounts::consumeCode(const std::string& email, const std::string& clientAddress, const std::string& code,
                           Reply& refusal) {
    std::optional<CodeRecord> claimed;
    std::string error;
    if (!store.claimCodeTry(email, clientAddress, wallClockMs(), kMaxCodeTries, claimed, error)) {
        refusal = storeFailure("check a sign-in code", error);
        return false;
    }
    if (!claimed) {
        // No try left to take: say why, and clear a code that can no longer be used.
        std::optional<CodeRecord> stored;
        if (!store.findCode(email, clientAddress, stored, error)) {
            refusal = storeFailure("check a sign-in code", error);
            return false;
        }
        if (stored) store.deleteCode(email, clientAddress, error);
        // Picks the reason from the record read above, which outlives the deletion in this local
        // copy. A code expiring exactly now counts as expired. The outcome of the deletion is not
        // looked at, as the answer is 401 either way.
        refusal = errorReply(401, !stored ? "no code was requested for this address from this network, or it was "
                                            "already used"
                                  : stored->expiresAtMs <= wallClockMs() ? "the code has expired, request a new one"
                                                                         : "too many wrong codes, request a new one");
        return false;
    }
    const std::string hash = hashSignInCode(email, code);
    if (!sameSecret(claimed->codeHash, hash)) {
        // With a limit of 5, a wrong code on a record whose tries stand at 5 was the last one: the
        // code is deleted at once and the reply says so. At 4 the reply is plain "wrong code".
        bool last = claimed->tries >= kMaxCodeTries;
        if (last) store.deleteCode(email, clientAddress, error);
        refusal = errorReply(401, last ? "wrong code; that was the last try, request a new one" : "wrong code");
        return false;
    }
    bool consumed = false;
    // Two requests carrying the right code can both pass the comparison. Only the one that sees
    // `consumed` set may go on; the other is answered as if the code were already used.
    if (!store.consumeCode(email, clientAddress, hash, consumed, error)) {
        refusal = storeFailure("use up a sign-in code", error);
        return false;
    }
    if (!consumed) {
        refusal = errorReply(401, "no code was requested for this address from this network, or it was already used");
        return false;
    }
    return true;
}

// Ends a successful sign-in. The store keeps only the token's hash, so this reply is the one
// chance to hand the token over. `expiresAt` is in milliseconds on the wall clock, the same clock
// authenticate passes to the store.
Reply Accounts::issueToken(const UserRecord& user) {
    const std::string token = randomToken();
    const int64_t expiresAt = wallClockMs() + config.tokenTtlSeconds * 1000;
    std::string error;
    if (!store.addToken(hashToken(token), user.id, expiresAt, error)) return storeFailure("sign in", error);
    log.write("signed in " + user.email);
    return successReply({{"token", token}, {"expiresAt", expiresAt}, {"user", userJson(user)}});
}

Reply Accounts::verifyCode(const nlohmann::json& body, const std::string& clientAddress) {
    std::string email, code, nicknameText, nickname, error;
    Reply refusal;
    if (!admit(body, clientAddress, email, refusal)) return refusal;
    // Every field is checked before consumeCode, so a bad nickname gives a 400 and leaves the code
    // and its tries untouched.
    if (!readText(body, "code", true, code, error) || !readText(body, "nickname", false, nicknameText, error))
        return errorReply(400, error);
    if (!nicknameText.empty() && !normaliseNickname(nicknameText, nickname, error)) return errorReply(400, error);
    if (!consumeCode(email, clientAddress, code, refusal)) return refusal;

    UserRecord user;
    const std::string defaultNickname = nickname.empty() ? email.substr(0, email.find('@')) : nickname;
    if (!store.findOrCreateUser(email, randomUserId(), defaultNickname, user, error))
        return storeFailure("create the account", error);
    // An account that already exists keeps its nickname unless the request names a different one.
    // The local record is updated too, because issueToken builds its reply from it.
    if (!nickname.empty() && nickname != user.nickname) {
        if (!store.setNickname(user.id, nickname, error)) return storeFailure("set the nickname", error);
        user.nickname = nickname;
    }
    return issueToken(user);
}

Reply Accounts::passwordLogin(const nlohmann::json& body, const std::string& clientAddress) {
    std::string email, password, error;
    Reply refusal;
    if (!admit(body, clientAddress, email, refusal)) return refusal;
    if (!readText(body, "password", true, password, error)) return errorReply(400, error);
    std::optional<UserRecord> user;
    if (!store.findUserByEmail(email, user, error)) return storeFailure("sign in", error);
    // One answer, in about the same time, for an unknown address, a password
    // never set and a wrong password, so nothing tells which addresses have
    // accounts.
    const bool known = user && !user->passwordHash.empty() && password.size() <= kMaxPasswordLength;
    // Computed before `known` is tested. Writing `known && passwordMatches(...)` would skip the
    // Argon2 run for unknown addresses and make their refusals faster.
    const bool matches =
        passwordMatches(password.substr(0, kMaxPasswordLength), known ? user->passwordHash : standInPasswordHash());
    if (!known || !matches) return errorReply(401, "wrong e-mail address or password");
    return issueToken(*user);
}

Reply Accounts::passwordReset(const nlohmann::json& body, const std::string& clientAddress) {
    std::string email, code, password, confirmation, hash, error;
    Reply refusal;
    if (!admit(body, clientAddress, email, refusal)) return refusal;
    // The new password is checked before the code is used, so a mistyped confirmation does not
    // cost the user the code.
    if (!readText(body, "code", true, code, error) || !readText(body, "newPassword", true, password, error) ||
        !readText(body, "confirmPassword", true, confirmation, error) ||
        !checkNewPassword(password, confirmation, error))
        return errorReply(400, error);
    if (!consumeCode(email, clientAddress, code, refusal)) return refusal;
    UserRecord user;
    // An address without an account gets one here, as in verifyCode: the mailed code has shown
    // that the caller reads that mailbox.
    if (!store.findOrCreateUser(email, randomUserId(), email.substr(0, email.find('@')), user, error))
        return storeFailure("create the account", error);
    if (!hashPassword(password, hash, error)) return errorReply(503, error);
    // Whoever knew the old password is signed out everywhere.
    if (!store.setPasswordHash(user.id, hash, error) || !store.revokeAllTokens(user.id, error))
        return storeFailure("reset the password", error);
    log.write("password reset for " + user.email);
    // No token is handed out; the client signs in afterwards with the new password.
    return successReply({{"message", "password reset"}});
}

Reply Accounts::passwordSet(const UserRecord& user, const std::string& token, const nlohmann::json& body,
                            const std::string& clientAddress) {
    std::string current, password, confirmation, hash, error;
    if (!readText(body, "currentPassword", false, current, error) ||
        !readText(body, "newPassword", true, password, error) ||
        !readText(body, "confirmPassword", true, confirmation, error) ||
        !checkNewPassword(password, confirmation, error))
        return errorReply(400, error);
    // An account with no password yet, such as one created by verifyCode, sets its first one
    // without `currentPassword` and without counting an attempt.
    if (!user.passwordHash.empty()) {
        if (current.empty()) return errorReply(400, "\"currentPassword\" is required to change a password");
        // Whoever holds a signed-in device without the password must not
        // be able to guess it faster than a stranger at the login.
        Reply refusal;
        if (!admitAttempt(user.email, clientAddress, refusal)) return refusal;
        // An overlong text is refused before any hashing. The status is 403 because the caller's
        // sign-in is still valid; only the password is wrong.
        if (current.size() > kMaxPasswordLength || !passwordMatches(current, user.passwordHash))
            return errorReply(403, "the current password is wrong");
    }
    if (!hashPassword(password, hash, error)) return errorReply(503, error);
    // Every other device signs in again with the new password; this one stays.
    int64_t signedOut = 0;
    // The new hash is stored first, and tokens are revoked only if that succeeded. The caller's
    // token is hashed because the store knows tokens by hash alone.
    if (!store.setPasswordHash(user.id, hash, error) ||
        !store.revokeOtherTokens(user.id, hashToken(token), signedOut, error))
        return storeFailure("set the password", error);
    log.write("password set for " + user.email + ", " + std::to_string(signedOut) + " other sign-ins ended");
    return successReply({{"message", "password set"}, {"otherSessionsSignedOut", signedOut}});
}

Reply Accounts::passwordStatus(const UserRecord& user) {
    return successReply({{"hasPassword", !user.passwordHash.empty()}});
}

Reply Accounts::me(const UserRecord& user) {
    return successReply({{"user", userJson(user)}, {"hasPassword", !user.passwordHash.empty()}});
}

Reply Accounts::rename(const UserRecord& user, const nlohmann::json& body) {
    std::string text, nickname, error;
    if (!readText(body, "nickname", true, text, error) || !normaliseNickname(text, nickname, error))
        return errorReply(400, error);
    if (!store.setNickname(user.id, nickname, error)) return storeFailure("rename", error);
    // `user` is const, so the reply is built from a copy, showing the nickname as normalised
    // rather than as typed.
    UserRecord renamed = user;
    renamed.nickname = nickname;
    return successReply({{"user", userJson(renamed)}});
}

Reply Accounts::logout(const std::string& token) {
    std::string error;
    if (!store.revokeToken(hashToken(token), error)) return storeFailure("sign out", error);
    return successReply({{"message", "signed out"}});
}

bool Accounts::authenticate(const std::string& authorization, UserRecord& user, std::string& token, Reply& refusal) {
    const std::string scheme = "Bearer ";
    // The scheme is matched exactly, capitals and space included. A header shorter than "Bearer "
    // compares unequal, and one of just those seven characters holds no token, so both get the
    // 401.
    if (authorization.compare(0, scheme.size(), scheme) != 0 || authorization.size() == scheme.size()) {
        refusal = errorReply(401, "sign-in required");
        return false;
    }
    token = authorization.substr(scheme.size());
    std::optional<std::string> userId;
    std::optional<UserRecord> found;
    std::string error;
    // The user is looked up only when the token led to an id. An unknown token and an id without a
    // user both leave `found` empty and get the same 401. `user` is written only on success, but
    // `token` is set before the lookup, so callers must not use it after false.
    if (!store.findTokenUser(hashToken(token), wallClockMs(), userId, error) ||
        (userId && !store.findUserById(*userId, found, error))) {
        refusal = storeFailure("check the sign-in", error);
        return false;
    }
    if (!found) {
        refusal = errorReply(401, "the sign-in has expired or was revoked, sign in again");
        return false;
    }
    user = *found;
    return true;
}

}  // namespace quorvel::sync
