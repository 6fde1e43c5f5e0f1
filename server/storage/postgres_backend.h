#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "storage/sql_backend.h"

typedef struct pg_conn PGconn;

namespace quorvel::sync {

// PostgreSQL through libpq: a small pool of connections, each used by one
// request at a time, statements always sent with PQexecParams.
class PostgresBackend : public SqlBackend {
public:
    ~PostgresBackend() override;

    static std::unique_ptr<SqlBackend> open(const std::string& conninfo, int connections, std::string& error);

    bool execute(const std::string& sql, const std::vector<SqlParam>& params, SqlRows& rows,
                 std::string& error) override;
    bool executeScript(const std::string& sql, std::string& error) override;
    SqlDialect dialect() const override { return SqlDialect::Postgres; }

private:
    PostgresBackend() = default;
    PGconn* acquire();
    void release(PGconn* connection);
    // A connection the server dropped is reset once before the statement fails.
    static bool ensureAlive(PGconn* connection, std::string& error);

    std::mutex mutex;
    std::condition_variable available;
    std::vector<PGconn*> all;
    std::vector<PGconn*> idle;
};

}  // namespace quorvel::sync
