#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorvel::sync {

// At most `limit` events per key within any window of `windowMs`, counted
// in memory (a restart forgets them). A refused attempt is not counted, so a
// client that keeps trying is let in again once its old attempts age out.
class RateLimiter {
public:
    RateLimiter(int64_t limit, int64_t windowMs);

    // Records the event and returns true, or returns false when the key is over its limit.
    bool allow(const std::string& key, int64_t nowMs);
    // Whether allow() would let the key in now, recording nothing.
    bool wouldAllow(const std::string& key, int64_t nowMs);

private:
    void forgetIdleKeys(int64_t nowMs);

    const int64_t limit;
    const int64_t windowMs;
    std::mutex mutex;
    std::unordered_map<std::string, std::deque<int64_t>> events;
};

}  // namespace quorvel::sync
