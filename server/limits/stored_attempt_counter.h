#pragma once

#include <atomic>

#include "limits/attempt_counter.h"
#include "storage/store.h"

namespace quorvel::sync {

// Counts in the database, one atomic statement per event, so every service
// process on the same PostgreSQL database adds to the same counts: a limit
// holds for the whole deployment, not once per process.
class StoredAttemptCounter : public AttemptCounter {
public:
    StoredAttemptCounter(Store& store, int64_t windowMs);

    bool add(const std::string& key, int64_t nowMs, int64_t& count, std::string& error) override;
    bool peek(const std::string& key, int64_t nowMs, int64_t& count, std::string& error) override;

private:
    Store& store;
    const int64_t windowMs;
    std::atomic<uint64_t> added{0};
};

}  // namespace quorvel::sync
