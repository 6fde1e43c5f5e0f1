#pragma once

#include <memory>
#include <mutex>

#include "storage/sql_backend.h"

struct sqlite3;

namespace quorvel::sync {

// One SQLite file in WAL mode behind one connection; statements take turns.
// Every commit is on disk before it returns. One service process per file:
// several processes on one database need PostgreSQL.
class SqliteBackend : public SqlBackend {
public:
    ~SqliteBackend() override;

    static std::unique_ptr<SqlBackend> open(const std::string& path, std::string& error);

    bool execute(const std::string& sql, const std::vector<SqlParam>& params, SqlRows& rows,
                 std::string& error) override;
    bool executeScript(const std::string& sql, std::string& error) override;
    SqlDialect dialect() const override { return SqlDialect::Sqlite; }

private:
    SqliteBackend() = default;

    std::mutex mutex;
    sqlite3* db = nullptr;
};

}  // namespace quorvel::sync
