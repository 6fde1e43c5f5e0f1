#include "storage/store.h"

#include <cstdlib>

namespace quorvel::sync {
namespace {

// Plain SQL both SQLite and PostgreSQL accept. BIGINT time stamps are
// milliseconds since 1970.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE,
    nickname TEXT NOT NULL,
    avatar_url TEXT NOT NULL DEFAULT '',
    password_hash TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS sign_in_codes (
    email TEXT PRIMARY KEY,
    code_hash TEXT NOT NULL,
    expires_at BIGINT NOT NULL,
    tries INTEGER NOT NULL DEFAULT 0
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

const char* kindName(DocumentKind kind) { return kind == DocumentKind::Library ? "library" : "settings"; }

int64_t toInteger(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

}  // namespace

Store::Store(std::unique_ptr<SqlBackend> backend) : backend(std::move(backend)) {}

bool Store::createSchema(std::string& error) {
    if (!backend->executeScript(kSchema, error)) return false;
    return backend->dialect() != SqlDialect::Postgres || backend->executeScript(kPostgresTuning, error);
}

bool Store::purgeExpired(int64_t nowMs, std::string& error) {
    SqlRows rows;
    return backend->execute("DELETE FROM tokens WHERE expires_at <= $1", {nowMs}, rows, error) &&
           backend->execute("DELETE FROM sign_in_codes WHERE expires_at <= $1", {nowMs}, rows, error);
}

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

bool Store::setNickname(const std::string& userId, const std::string& nickname, std::string& error) {
    SqlRows rows;
    return backend->execute("UPDATE users SET nickname = $2 WHERE id = $1", {userId, nickname}, rows, error);
}

bool Store::setPasswordHash(const std::string& userId, const std::string& hash, std::string& error) {
    SqlRows rows;
    return backend->execute("UPDATE users SET password_hash = $2 WHERE id = $1", {userId, hash}, rows, error);
}

bool Store::putCode(const std::string& email, const std::string& codeHash, int64_t expiresAtMs, std::string& error) {
    SqlRows rows;
    return backend->execute(
        "INSERT INTO sign_in_codes (email, code_hash, expires_at, tries) VALUES ($1, $2, $3, 0) "
        "ON CONFLICT (email) DO UPDATE SET code_hash = excluded.code_hash, expires_at = excluded.expires_at, "
        "tries = 0",
        {email, codeHash, expiresAtMs}, rows, error);
}

bool Store::findCode(const std::string& email, std::optional<CodeRecord>& code, std::string& error) {
    code.reset();
    SqlRows rows;
    if (!backend->execute("SELECT code_hash, expires_at, tries FROM sign_in_codes WHERE email = $1", {email}, rows,
                          error))
        return false;
    if (!rows.empty()) code = CodeRecord{rows[0][0], toInteger(rows[0][1]), toInteger(rows[0][2])};
    return true;
}

bool Store::claimCodeTry(const std::string& email, int64_t nowMs, int64_t maxTries, std::optional<CodeRecord>& code,
                         std::string& error) {
    code.reset();
    SqlRows rows;
    if (!backend->execute("UPDATE sign_in_codes SET tries = tries + 1 "
                          "WHERE email = $1 AND expires_at > $2 AND tries < $3 "
                          "RETURNING code_hash, expires_at, tries",
                          {email, nowMs, maxTries}, rows, error))
        return false;
    if (!rows.empty()) code = CodeRecord{rows[0][0], toInteger(rows[0][1]), toInteger(rows[0][2])};
    return true;
}

bool Store::consumeCode(const std::string& email, const std::string& codeHash, bool& consumed, std::string& error) {
    SqlRows rows;
    if (!backend->execute("DELETE FROM sign_in_codes WHERE email = $1 AND code_hash = $2 RETURNING email",
                          {email, codeHash}, rows, error))
        return false;
    consumed = !rows.empty();
    return true;
}

bool Store::deleteCode(const std::string& email, std::string& error) {
    SqlRows rows;
    return backend->execute("DELETE FROM sign_in_codes WHERE email = $1", {email}, rows, error);
}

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
