#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/sql_backend.h"

namespace quorvel::sync {

struct UserRecord {
    std::string id;
    std::string email;
    std::string nickname;
    std::string avatarUrl;
    std::string passwordHash;  // empty: no password set
};

struct CodeRecord {
    std::string codeHash;
    int64_t expiresAtMs = 0;
    int64_t tries = 0;  // tries taken at this code, right or wrong
};

// A stored library or settings body with the time the service accepted it.
struct StoredDocument {
    std::string body;
    int64_t updatedAtMs = 0;
};

enum class DocumentKind { Library, Settings };

// Users, sign-in codes, tokens and documents, on either back end. Every
// operation returns false with a message when the database fails; lookups
// leave their optional empty when nothing matches.
class Store {
public:
    explicit Store(std::unique_ptr<SqlBackend> backend);

    // Creates the tables that are missing.
    bool createSchema(std::string& error);
    // Drops codes and tokens that expired before nowMs; nothing reads them again.
    bool purgeExpired(int64_t nowMs, std::string& error);

    // The user with this e-mail, created with the given id and nickname when new.
    bool findOrCreateUser(const std::string& email, const std::string& newId, const std::string& newNickname,
                          UserRecord& user, std::string& error);
    bool findUserByEmail(const std::string& email, std::optional<UserRecord>& user, std::string& error);
    bool findUserById(const std::string& id, std::optional<UserRecord>& user, std::string& error);
    bool setNickname(const std::string& userId, const std::string& nickname, std::string& error);
    bool setPasswordHash(const std::string& userId, const std::string& hash, std::string& error);

    // One live code per e-mail address and client address: a new request
    // from the same client replaces its last code, and a request from
    // anyone else leaves it alone. A code is tried only from the client
    // that asked for it, so a stranger's wrong tries never use it up.
    bool putCode(const std::string& email, const std::string& client, const std::string& codeHash, int64_t expiresAtMs,
                 std::string& error);
    bool findCode(const std::string& email, const std::string& client, std::optional<CodeRecord>& code,
                  std::string& error);
    // Takes one try at the live code in a single statement, so tries that
    // arrive together, even at several service processes, never exceed
    // maxTries. Empty when there is no code, it expired or its tries are gone;
    // otherwise the code with the tries counted so far, this one included.
    bool claimCodeTry(const std::string& email, const std::string& client, int64_t nowMs, int64_t maxTries,
                      std::optional<CodeRecord>& code, std::string& error);
    // Deletes the code if it is still this one; `consumed` tells whether this call did.
    bool consumeCode(const std::string& email, const std::string& client, const std::string& codeHash, bool& consumed,
                     std::string& error);
    bool deleteCode(const std::string& email, const std::string& client, std::string& error);

    bool addToken(const std::string& tokenHash, const std::string& userId, int64_t expiresAtMs, std::string& error);
    // The user of a token that is known and not expired at nowMs.
    bool findTokenUser(const std::string& tokenHash, int64_t nowMs, std::optional<std::string>& userId,
                       std::string& error);
    bool revokeToken(const std::string& tokenHash, std::string& error);
    // Every token of the user (after a password reset).
    bool revokeAllTokens(const std::string& userId, std::string& error);
    // Every token of the user but the one kept (after a password change); how many went.
    bool revokeOtherTokens(const std::string& userId, const std::string& keptTokenHash, int64_t& revoked,
                           std::string& error);

    // Adds one event to the key's count in one statement: a window of
    // windowMs opens at the key's first event, and the first event after it
    // opens the next. `count` is the window's events, this one included.
    bool countAttempt(const std::string& key, int64_t nowMs, int64_t windowMs, int64_t& count, std::string& error);
    // The key's count in its window at nowMs, adding nothing; 0 when it has none.
    bool peekAttempts(const std::string& key, int64_t nowMs, int64_t windowMs, int64_t& count, std::string& error);
    // Deletes the counts whose window opened at or before cutoffMs.
    bool forgetAttemptsBefore(int64_t cutoffMs, std::string& error);

    // The id and e-mail address of every user whose address holds a
    // character outside printable ASCII, the only ones an older version
    // could have stored in another form than today's.
    bool listNonAsciiUserEmails(std::vector<std::pair<std::string, std::string>>& users, std::string& error);
    // Gives the user the address `to` unless another user has it already;
    // `moved` tells whether it did.
    bool moveEmail(const std::string& userId, const std::string& to, bool& moved, std::string& error);

    // Stores the body and returns the time stamp it got: nowMs, or one past
    // the previous stamp when that is not older, so every push is newer.
    bool putDocument(const std::string& userId, DocumentKind kind, const std::string& body, int64_t nowMs,
                     int64_t& updatedAtMs, std::string& error);
    bool findDocument(const std::string& userId, DocumentKind kind, std::optional<StoredDocument>& document,
                      std::string& error);

private:
    bool userQuery(const char* sql, const std::string& value, std::optional<UserRecord>& user, std::string& error);

    std::unique_ptr<SqlBackend> backend;
};

}  // namespace quorvel::sync
