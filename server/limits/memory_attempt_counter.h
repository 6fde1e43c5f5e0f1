#pragma once

#include <mutex>
#include <unordered_map>

#include "limits/attempt_counter.h"

namespace quorvel::sync {

// Counts in this process's memory: for a service that is the only one on its
// database (SQLite). A restart forgets the counts.
class MemoryAttemptCounter : public AttemptCounter {
public:
    explicit MemoryAttemptCounter(int64_t windowMs);

    bool add(const std::string& key, int64_t nowMs, int64_t& count, std::string& error) override;
    bool peek(const std::string& key, int64_t nowMs, int64_t& count, std::string& error) override;

private:
    struct Window {
        int64_t startMs = 0;
        int64_t count = 0;
    };
    void forgetEndedWindows(int64_t nowMs);

    const int64_t windowMs;
    std::mutex mutex;
    std::unordered_map<std::string, Window> windows;
};

}  // namespace quorvel::sync
