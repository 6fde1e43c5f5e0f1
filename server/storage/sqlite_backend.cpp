/*
 * Runs the store's statements on a single SQLite connection, one at a time under a mutex. open
 * creates the file if needed and sets the connection up before anyone can use it. execute
 * prepares, binds, steps and finalises one statement per call and copies its rows out as text;
 * executeScript hands a whole script to sqlite3_exec.
 */
#include "storage/sqlite_backend.h"

#include <sqlite3.h>

namespace quorvel::sync {

SqliteBackend::~SqliteBackend() {
    if (db != nullptr) sqlite3_close(db);
}

std::unique_ptr<SqlBackend> SqliteBackend::open(const std::string& path, std::string& error) {
    std::unique_ptr<SqliteBackend> backend(new SqliteBackend());
    // SQLite usually sets the handle even when opening fails, so the message can come from it and
    // the destructor closes it. It stays null when memory runs out, hence sqlite3_errstr.
    int rc = sqlite3_open_v2(path.c_str(), &backend->db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        error = "cannot open the SQLite database " + path + ": " +
                (backend->db != nullptr ? sqlite3_errmsg(backend->db) : sqlite3_errstr(rc));
        return nullptr;
    }
    sqlite3_busy_timeout(backend->db, 5000);
    // synchronous=FULL: every commit syncs the write-ahead log before it
    // returns, so a write the service has answered with success survives a
    // power failure (NORMAL syncs only at checkpoints and could lose it).
    if (!backend->executeScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", error)) {
        error = "cannot prepare the SQLite database " + path + ": " + error;
        return nullptr;
    }
    return backend;
}

bool SqliteBackend::execute(const std::string& sql, const std::vector<SqlParam>& params, SqlRows& rows,
                            std::string& error) {
    rows.clear();
    std::lock_guard<std::mutex> lock(mutex);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        error = std::string("database error: ") + sqlite3_errmsg(db);
        return false;
    }
    bool ok = true;
    for (size_t i = 0; i < params.size() && ok; ++i) {
        // SQLite treats $1 as a name and numbers names by first appearance. In "SET nickname = $2
        // WHERE id = $1" the index of $2 is 1, so binding by position would swap the values.
        const std::string name = "$" + std::to_string(i + 1);
        int index = sqlite3_bind_parameter_index(statement, name.c_str());
        if (index == 0) continue;  // a statement need not use every value
        const SqlParam& param = params[i];
        int rc = param.isInteger ? sqlite3_bind_int64(statement, index, param.number)
                                 : sqlite3_bind_text(statement, index, param.text.data(),
                                                     static_cast<int>(param.text.size()), SQLITE_TRANSIENT);
        ok = rc == SQLITE_OK;
    }
    while (ok) {
        int rc = sqlite3_step(statement);
        // Stepping on to SQLITE_DONE finishes the statement and its own transaction, so a failing
        // commit is noticed here.
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            ok = false;
            break;
        }
        std::vector<std::string> row;
        int columns = sqlite3_column_count(statement);
        for (int c = 0; c < columns; ++c) {
            // The text is fetched before its byte count because this call may convert the value,
            // and the count must describe the converted form.
            const unsigned char* text = sqlite3_column_text(statement, c);
            row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "",
                             static_cast<size_t>(sqlite3_column_bytes(statement, c)));
        }
        rows.push_back(std::move(row));
    }
    // Read before finalising and under the mutex, while the connection's last error still belongs
    // to this statement.
    if (!ok) error = std::string("database error: ") + sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return ok;
}

bool SqliteBackend::executeScript(const std::string& sql, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        error = std::string("database error: ") + (message != nullptr ? message : "unknown");
        sqlite3_free(message);
        return false;
    }
    return true;
}

}  // namespace quorvel::sync
