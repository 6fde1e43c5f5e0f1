/*
 * Maps the service's users, codes, tokens, attempt counts and documents to SQL that runs on
 * whichever backend it owns. Each method returns false only for a database failure, with the
 * message in error; a missing row is a success reported through an empty optional, a flag or a
 * zero. createSchema must succeed before the other methods are used. No transaction spans two
 * calls, so steps that must not interleave with other requests are written as one statement, often
 * with RETURNING to learn what it did.
 */
#include "storage/store.h"

#include <cstdlib>

namespace quorvel::sync {
namespace {

// Plain SQL both SQLite and PostgreSQL accept. BIGINT time stamps are
// milliseconds since 1970. Codes used to be one per e-mail address, in
// sign_in_codes; they live ten minutes, so that table is simply dropped.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    nickname TEXT NOT NULL,
    avatar_url TEXT NOT NULL DEFAULT '',
    password_hash TEXT NOT NULL DEFAULT ''
);
DROP TABLE IF EXISTS sign_in_codes;
CREATE TABLE IF NOT EXISTS pending_codes (
    email TEXT NOT NULL,
    client TEXT NOT NULL,
    code_hash TEXT NOT NULL,
    expires_at BIGINT NOT NULL,
    tries INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (email, client)
);
CREATE TABLE IF NOT EXISTS attempt_counts (
    counter_key TEXT PRIMARY KEY,
    window_start BIGINT NOT NULL,
    events BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS tokens (
    token_hash TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id),
    expires_at BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS tokens_by_user ON tokens(user_id);
CREATE TABLE IF NOT EXISTS documents (
    user_id TEXT NOT NULL REFERENCES users(id),
    kind TEXT NOT NULL,
    body TEXT NOT NULL,
    updated_at BIGINT NOT NULL,
    PRIMARY KEY (user_id, kind)
);
)SQL";

// PostgreSQL compresses large text in place; the bodies are read far more
// often than written, and kept uncompressed a fetch of a 1,000-track library
// takes a third of the time, for a few times the disk space.
const char* kPostgresTuning = "ALTER TABLE documents ALTER COLUMN body SET STORAGE EXTERNAL";

// Service processes starting together on one PostgreSQL database take turns
// at the schema: two concurrent CREATE TABLE IF NOT EXISTS of one table can
// fail. The statements of one script run as one transaction, which holds
// this lock to its end.
const char* kPostgresSchemaTurn = "SELECT pg_advisory_xact_lock(7251004);";

// These texts are part of the documents table's primary key, so changing one would leave the rows
// already stored under it unfindable. Any kind other than Library maps to settings.
const char* kindName(DocumentKind kind) { return kind == DocumentKind::Library ? "library" : "settings"; }

// Rows arrive as text from both backends. Text without a leading number gives 0 instead of an
// error.
int64_t toInteger(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

}  // namespace

Store::Store(std::unique_ptr<SqlBackend> backend) : backend(std::move(backend)) {}

// On PostgreSQL the lock has to come first and the ALTER last, once the documents table exists;
// SQLite knows neither statement. IF NOT EXISTS leaves a present table as it is, so a column added
// to kSchema does not reach an existing database by itself.
bool Store::createSchema(std::string& error) {
    if (backend->dialect() != SqlDialect::Postgres) return backend->executeScript(kSchema, error);
    return backend->executeScript(std::string(kPostgresSchemaTurn) + kSchema + kPostgresTuning, error);
}

// The lookups accept a row only while expires_at is greater than now, so deleting at equality
// removes nothing still valid: a token expiring at 1000 is already refused at 1000.
bool Store::purgeExpired(int64_t nowMs, std::string& error) {
    SqlRows rows;
    return backend->execute("DELETE FROM tokens WHERE expires_at <= $1", {nowMs}, rows, error) &&
           backend->execute("DELETE FROM pending_codes WHERE expires_at <= $1", {nowMs}, rows, error);
}

// The SELECT must return five columns in the order of UserRecord's fields, as they are filled by
// position. Both callers search a unique column, so there is at most one row.
bool Store::userQuery(const char* sql, const std::string& value, std::optional<UserRecord>& user, std::string& error) {
    user.reset();
    SqlRows rows;
    if (!backend->execute(sql, {value}, rows, error)) return false;
    if (rows.empty()) return true;
    const std::vector<std::string>& row = rows.front();
    user = UserRecord{row[0], row[1], row[2], row[3], row[4]};
    return true;
}

bool Store::findUserByEmail(const std::string& email, std::optional<UserRecord>& user, std::string& error) {
    return userQuery("SELECT id, email, nickname, avatar_url, password_hash FROM users WHERE email = $1", email, user,
                     error);
}

bool Store::findUserById(const std::string& id, std::optional<UserRecord>& user, std::string& error) {
    return userQuery("SELECT id, email, nickname, avatar_url, password_hash FROM users WHERE id = $1", id, user, error);
}

// The insert does nothing when the address is taken, and the read that follows fetches whichever
// row won. Two simultaneous first sign-ins therefore get the same user, and newId and newNickname
// go unused for an existing one.
bool Store::findOrCreateUser(const std::string& email, const std::string& newId, const std::string& newNickname,
                             UserRecord& user, std::string& error) {
    SqlRows rows;
    if (!backend->execute("INSERT INTO users (id, email, nickname) VALUES ($1, $2, $3) "
                          "ON CONFLICT (email) DO NOTHING",
                          {newId, email, newNickname}, rows, error))
        return false;
    std::optional<UserRecord> found;
    if (!findUserByEmail(email, found, error)) return false;
    if (!found) {
        error = "database error: the user just created cannot be found";
        return false;
    }
    user = *found;
    return true;
}

// An unknown userId changes no row and still returns true; the same holds for setPasswordHash.
bool Store::setNickname(const std::string& userId, const std::string& nickname, std::string& error) {
    SqlRows rows;
    return backend->execute("UPDATE users SET nickname = $2 WHERE id = $1", {userId, nickname}, rows, error);
}

bool Store::setPasswordHash(const std::string& userId, const std::string& hash, std::string& error) {
    SqlRows rows;
    return backend->execute("UPDATE users SET password_hash = $2 WHERE id = $1", {userId, hash}, rows, error);
}

// Each pair of address and client has one pending code. A new one replaces the old hash and expiry
// and sets tries back to 0, while codes of other clients for the same address stay.
bool Store::putCode(const std::string& email, const std::string& client, const std::string& codeHash,
                    int64_t expiresAtMs, std::string& error) {
    SqlRows rows;
    return backend->execute(
        "INSERT INTO pending_codes (email, client, code_hash, expires_at, tries) VALUES ($1, $2, $3, $4, 0) "
        "ON CONFLICT (email, client) DO UPDATE SET code_hash = excluded.code_hash, "
        "expires_at = excluded.expires_at, tries = 0",
        {email, client, codeHash, expiresAtMs}, rows, error);
}

// Returns the row even when it has expired or used up its tries, unlike claimCodeTry.
bool Store::findCode(const std::string& email, const std::string& client, std::optional<CodeRecord>& code,
                     std::string& error) {
    code.reset();
    SqlRows rows;
    if (!backend->execute("SELECT code_hash, expires_at, tries FROM pending_codes WHERE email = $1 AND client = $2",
                          {email, client}, rows, error))
        return false;
    if (!rows.empty()) code = CodeRecord{rows[0][0], toInteger(rows[0][1]), toInteger(rows[0][2])};
    return true;
}

// Checks the limit and counts the try in one statement, so parallel guesses cannot pass maxTries
// together. With maxTries 5, a row at 4 becomes 5 and is returned; the next call finds 5 < 5 false
// and gets an empty code. Missing, expired and used-up codes look the same here.
bool Store::claimCodeTry(const std::string& email, const std::string& client, int64_t nowMs, int64_t maxTries,
                         std::optional<CodeRecord>& code, std::string& error) {
    code.reset();
    SqlRows rows;
    if (!backend->execute("UPDATE pending_codes SET tries = tries + 1 "
                          "WHERE email = $1 AND client = $2 AND expires_at > $3 AND tries < $4 "
                          "RETURNING code_hash, expires_at, tries",
                          {email, client, nowMs, maxTries}, rows, error))
        return false;
    if (!rows.empty()) code = CodeRecord{rows[0][0], toInteger(rows[0][1]), toInteger(rows[0][2])};
    return true;
}

// The delete decides who used the code: of two requests presenting it at once, only one gets the
// row back. Matching the hash as well keeps a newer code that putCode stored in the meantime.
bool Store::consumeCode(const std::string& email, const std::string& client, const std::string& codeHash,
                        bool& consumed, std::string& error) {
    SqlRows rows;
    if (!backend->execute(
            "DELETE FROM pending_codes WHERE email = $1 AND client = $2 AND code_hash = $3 RETURNING email",
            {email, client, codeHash}, rows, error))
        return false;
    consumed = !rows.empty();
    return true;
}

bool Store::deleteCode(const std::string& email, const std::string& client, std::string& error) {
    SqlRows rows;
    return backend->execute("DELETE FROM pending_codes WHERE email = $1 AND client = $2", {email, client}, rows, error);
}

// Fails if the hash is already stored or the user does not exist, as the primary key and the
// foreign key demand.
bool Store::addToken(const std::string& tokenHash, const std::string& userId, int64_t expiresAtMs, std::string& error) {
    SqlRows rows;
    return backend->execute("INSERT INTO tokens (token_hash, user_id, expires_at) VALUES ($1, $2, $3)",
                            {tokenHash, userId, expiresAtMs}, rows, error);
}

bool Store::findTokenUser(const std::string& tokenHash, int64_t nowMs, std::optional<std::string>& userId,
                          std::string& error) {
    userId.reset();
    SqlRows rows;
    if (!backend->execute("SELECT user_id FROM tokens WHERE token_hash = $1 AND expires_at > $2", {tokenHash, nowMs},
                          rows, error))
        return false;
    if (!rows.empty()) userId = rows[0][0];
    return true;
}

bool Store::revokeToken(const std::string& tokenHash, std::string& error) {
    SqlRows rows;
    return backend->execute("DELETE FROM tokens WHERE token_hash = $1", {tokenHash}, rows, error);
}

bool Store::revokeAllTokens(const std::string& userId, std::string& error) {
    SqlRows rows;
    return backend->execute("DELETE FROM tokens WHERE user_id = $1", {userId}, rows, error);
}

// RETURNING is there for the count, since execute reports rows but not how many were changed.
// Expired tokens not yet purged are counted too.
bool Store::revokeOtherTokens(const std::string& userId, const std::string& keptTokenHash, int64_t& revoked,
                              std::string& error) {
    SqlRows rows;
    if (!backend->execute("DELETE FROM tokens WHERE user_id = $1 AND token_hash <> $2 RETURNING token_hash",
                          {userId, keptTokenHash}, rows, error))
        return false;
    revoked = static_cast<int64_t>(rows.size());
    return true;
}

// Counts in a window that starts with a key's first event, in one statement so that concurrent
// events are not lost. With windowMs 60000 and a start at 1000, an event at 60999 has $3 = 999 and
// adds 1; at 61000, $3 = 1000 and the count restarts at 1 with the start at 61000. Both CASE
// expressions read the old row, so their order does not matter.
bool Store::countAttempt(const std::string& key, int64_t nowMs, int64_t windowMs, int64_t& count, std::string& error) {
    SqlRows rows;
    // $3 is the latest start of a window that has ended.
    if (!backend->execute("INSERT INTO attempt_counts (counter_key, window_start, events) VALUES ($1, $2, 1) "
                          "ON CONFLICT (counter_key) DO UPDATE SET "
                          "events = CASE WHEN attempt_counts.window_start <= $3 THEN 1 "
                          "ELSE attempt_counts.events + 1 END, "
                          "window_start = CASE WHEN attempt_counts.window_start <= $3 THEN excluded.window_start "
                          "ELSE attempt_counts.window_start END "
                          "RETURNING events",
                          {key, nowMs, nowMs - windowMs}, rows, error))
        return false;
    if (rows.empty()) {
        error = "database error: the attempt count returned no value";
        return false;
    }
    count = toInteger(rows[0][0]);
    return true;
}

// Reads without counting. The condition is the exact opposite of the one that restarts a window in
// countAttempt, so a window that has ended reads as 0 although its row is still there.
bool Store::peekAttempts(const std::string& key, int64_t nowMs, int64_t windowMs, int64_t& count, std::string& error) {
    SqlRows rows;
    if (!backend->execute("SELECT events FROM attempt_counts WHERE counter_key = $1 AND window_start > $2",
                          {key, nowMs - windowMs}, rows, error))
        return false;
    count = rows.empty() ? 0 : toInteger(rows[0][0]);
    return true;
}

// With a cutoff of now minus the window length this drops only ended windows, which countAttempt
// would restart at 1 anyway.
bool Store::forgetAttemptsBefore(int64_t cutoffMs, std::string& error) {
    SqlRows rows;
    return backend->execute("DELETE FROM attempt_counts WHERE window_start <= $1", {cutoffMs}, rows, error);
}

bool Store::listNonAsciiUserEmails(std::vector<std::pair<std::string, std::string>>& users, std::string& error) {
    SqlRows rows;
    // Both patterns look for a character outside the range from space to tilde, so control
    // characters match as well. GLOB compares the whole text and needs the stars; the regular
    // expression matches anywhere.
    const char* sql = backend->dialect() == SqlDialect::Postgres
                          ? "SELECT id, email FROM users WHERE email ~ '[^ -~]'"
                          : "SELECT id, email FROM users WHERE email GLOB '*[^ -~]*'";
    if (!backend->execute(sql, {}, rows, error)) return false;
    users.clear();
    for (std::vector<std::string>& row : rows) users.emplace_back(std::move(row[0]), std::move(row[1]));
    return true;
}

// The NOT EXISTS turns an address already in use into moved = false instead of a violation of the
// UNIQUE column. moved is also false for an unknown user, or when the user already has that
// address, because its own row counts as the other one.
bool Store::moveEmail(const std::string& userId, const std::string& to, bool& moved, std::string& error) {
    SqlRows rows;
    if (!backend->execute("UPDATE users SET email = $2 WHERE id = $1 "
                          "AND NOT EXISTS (SELECT 1 FROM users AS other WHERE other.email = $2) RETURNING id",
                          {userId, to}, rows, error))
        return false;
    moved = !rows.empty();
    return true;
}

// Keeps updated_at strictly rising per document, even for two writes in one millisecond or a clock
// set back. With 5000 stored, a write at 4990 or 5000 gets 5001, and one at 6000 gets 6000.
// Callers must therefore use the returned stamp, not nowMs.
bool Store::putDocument(const std::string& userId, DocumentKind kind, const std::string& body, int64_t nowMs,
                        int64_t& updatedAtMs, std::string& error) {
    SqlRows rows;
    if (!backend->execute("INSERT INTO documents (user_id, kind, body, updated_at) VALUES ($1, $2, $3, $4) "
                          "ON CONFLICT (user_id, kind) DO UPDATE SET body = excluded.body, updated_at = "
                          "CASE WHEN documents.updated_at >= excluded.updated_at THEN documents.updated_at + 1 "
                          "ELSE excluded.updated_at END "
                          "RETURNING updated_at",
                          {userId, kindName(kind), body, nowMs}, rows, error))
        return false;
    if (rows.empty()) {
        error = "database error: the stored document returned no time stamp";
        return false;
    }
    updatedAtMs = toInteger(rows[0][0]);
    return true;
}

bool Store::findDocument(const std::string& userId, DocumentKind kind, std::optional<StoredDocument>& document,
                         std::string& error) {
    document.reset();
    SqlRows rows;
    if (!backend->execute("SELECT body, updated_at FROM documents WHERE user_id = $1 AND kind = $2",
                          {userId, kindName(kind)}, rows, error))
        return false;
    if (!rows.empty()) document = StoredDocument{rows[0][0], toInteger(rows[0][1])};
    return true;
}

}  // namespace quorvel::sync
