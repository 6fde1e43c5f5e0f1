/*
 * Runs the store's statements on a fixed set of libpq connections that request threads borrow.
 * open connects them all up front; execute and executeScript each acquire one, check it with
 * ensureAlive, run the SQL and release it, waiting when none is idle. The mutex guards only the
 * idle list, so statements on different connections run in parallel. Two statements in a row may
 * use different connections, so no session state or open transaction may be carried from one call
 * to the next.
 */
#include "storage/postgres_backend.h"

#include <libpq-fe.h>

namespace quorvel::sync {
namespace {

// libpq ends its messages with a line break; trimming it keeps the text usable inside a single log
// line.
std::string connectionError(PGconn* connection) {
    std::string message = PQerrorMessage(connection);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message;
}

}  // namespace

PostgresBackend::~PostgresBackend() {
    for (PGconn* connection : all) PQfinish(connection);
}

std::unique_ptr<SqlBackend> PostgresBackend::open(const std::string& conninfo, int connections, std::string& error) {
    std::unique_ptr<PostgresBackend> backend(new PostgresBackend());
    for (int i = 0; i < connections; ++i) {
        PGconn* connection = PQconnectdb(conninfo.c_str());
        // Recorded before the status check, because a failed PGconn needs PQfinish too: returning
        // null destroys the backend, whose destructor closes this connection and those opened
        // before it.
        backend->all.push_back(connection);
        if (connection == nullptr || PQstatus(connection) != CONNECTION_OK) {
            error = "cannot connect to PostgreSQL: " +
                    (connection != nullptr ? connectionError(connection) : std::string("out of memory"));
            return nullptr;
        }
        // Quiet notices such as "relation already exists, skipping" on a second start.
        PQsetNoticeProcessor(
            connection, [](void*, const char*) {}, nullptr);
        backend->idle.push_back(connection);
    }
    return backend;
}

PGconn* PostgresBackend::acquire() {
    std::unique_lock<std::mutex> lock(mutex);
    available.wait(lock, [this] { return !idle.empty(); });
    PGconn* connection = idle.back();
    idle.pop_back();
    return connection;
}

void PostgresBackend::release(PGconn* connection) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        idle.push_back(connection);
    }
    available.notify_one();
}

bool PostgresBackend::ensureAlive(PGconn* connection, std::string& error) {
    // PQstatus reads the state libpq has recorded and does not ask the server, so the check adds
    // no round trip.
    if (PQstatus(connection) == CONNECTION_OK) return true;
    PQreset(connection);
    if (PQstatus(connection) == CONNECTION_OK) return true;
    error = "database error: lost the PostgreSQL connection: " + connectionError(connection);
    return false;
}

bool PostgresBackend::execute(const std::string& sql, const std::vector<SqlParam>& params, SqlRows& rows,
                              std::string& error) {
    rows.clear();
    std::vector<std::string> texts;
    texts.reserve(params.size());
    // All texts are in place before the next loop takes pointers into them; a string moved later
    // would leave its pointer dangling.
    for (const SqlParam& param : params) texts.push_back(param.isInteger ? std::to_string(param.number) : param.text);
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats(params.size(), 0);
    for (const std::string& text : texts) {
        values.push_back(text.c_str());
        lengths.push_back(static_cast<int>(text.size()));
    }

    PGconn* connection = acquire();
    bool ok = ensureAlive(connection, error);
    if (ok) {
        // The null type list lets the server infer each parameter's type from the statement, so a
        // number sent as the text 600 still fits a BIGINT column. The final 0 asks for results as
        // text.
        PGresult* result = PQexecParams(connection, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                        values.data(), lengths.data(), formats.data(), 0);
        ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK) {
            int count = PQntuples(result);
            int columns = PQnfields(result);
            rows.reserve(count);
            for (int r = 0; r < count; ++r) {
                std::vector<std::string> row;
                for (int c = 0; c < columns; ++c)
                    row.emplace_back(PQgetvalue(result, r, c), static_cast<size_t>(PQgetlength(result, r, c)));
                rows.push_back(std::move(row));
            }
        } else if (status != PGRES_COMMAND_OK) {
            ok = false;
            error = "database error: " + connectionError(connection);
        }
        PQclear(result);
    }
    // The connection goes back only after its error text was copied, since the next borrower's
    // statement would overwrite it.
    release(connection);
    return ok;
}

bool PostgresBackend::executeScript(const std::string& sql, std::string& error) {
    PGconn* connection = acquire();
    bool ok = ensureAlive(connection, error);
    if (ok) {
        // PQexec runs the script as one transaction unless it contains its own transaction
        // commands, and returns the last result, which is why a script ending in a SELECT counts
        // as success too.
        PGresult* result = PQexec(connection, sql.c_str());
        ExecStatusType status = PQresultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            ok = false;
            error = "database error: " + connectionError(connection);
        }
        PQclear(result);
    }
    release(connection);
    return ok;
}

}  // namespace quorvel::sync
