#include "limits/stored_attempt_counter.h"

namespace quorvel::sync {
namespace {

// Every this many events, counts whose window has ended are deleted, so
// the table holds about one window's keys.
constexpr uint64_t kPruneEvery = 1000;

}  // namespace

StoredAttemptCounter::StoredAttemptCounter(Store& store, int64_t windowMs) : store(store), windowMs(windowMs) {}

bool StoredAttemptCounter::add(const std::string& key, int64_t nowMs, int64_t& count, std::string& error) {
    if (++added % kPruneEvery == 0 && !store.forgetAttemptsBefore(nowMs - windowMs, error)) return false;
    return store.countAttempt(key, nowMs, windowMs, count, error);
}

bool StoredAttemptCounter::peek(const std::string& key, int64_t nowMs, int64_t& count, std::string& error) {
    return store.peekAttempts(key, nowMs, windowMs, count, error);
}

}  // namespace quorvel::sync
