#include "storage/open_backend.h"

#include <algorithm>

#include "storage/postgres_backend.h"
#include "storage/sqlite_backend.h"

namespace quorvel::sync {

std::unique_ptr<SqlBackend> openBackend(const ServiceConfig& config, std::string& error) {
    if (config.storage == "postgres") {
        // Fewer connections than request threads: a waiting request costs
        // less than an idle server process.
        int connections = static_cast<int>(std::clamp<int64_t>(config.workerThreads / 2, 2, 16));
        return PostgresBackend::open(config.postgresConninfo, connections, error);
    }
    return SqliteBackend::open(config.sqlitePath, error);
}

}  // namespace quorvel::sync
