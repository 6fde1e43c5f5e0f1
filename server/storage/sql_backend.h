#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::sync {

// A value bound to a statement placeholder ($1, $2, ...). Values always travel
// as parameters, never inside the SQL text, so no input can change a query.
struct SqlParam {
    SqlParam(std::string text) : isInteger(false), text(std::move(text)) {}
    SqlParam(const char* text) : isInteger(false), text(text) {}
    SqlParam(int64_t number) : isInteger(true), number(number) {}

    bool isInteger;
    std::string text;
    int64_t number = 0;
};

enum class SqlDialect { Sqlite, Postgres };

// Result columns as text; NULL reads as an empty text.
using SqlRows = std::vector<std::vector<std::string>>;

// The one thing the store needs of a database: run a parameterised statement
// and hand back its rows. Both back ends accept the same statements (the
// common subset of SQLite and PostgreSQL); each is safe to call from several
// request threads at once.
class SqlBackend {
public:
    virtual ~SqlBackend() = default;

    virtual bool execute(const std::string& sql, const std::vector<SqlParam>& params, SqlRows& rows,
                         std::string& error) = 0;
    // Several parameterless statements separated by semicolons (the schema).
    virtual bool executeScript(const std::string& sql, std::string& error) = 0;
    // For the few settings only one database has.
    virtual SqlDialect dialect() const = 0;
};

}  // namespace quorvel::sync
