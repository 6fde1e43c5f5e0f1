#include "limits/rate_limiter.h"

namespace quorvel::sync {
namespace {

// Beyond this many tracked keys, the ones with no recent event are dropped,
// so a flood of distinct addresses cannot grow the table without bound.
constexpr size_t kPruneAbove = 10000;

}  // namespace

RateLimiter::RateLimiter(int64_t limit, int64_t windowMs) : limit(limit), windowMs(windowMs) {}

bool RateLimiter::allow(const std::string& key, int64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex);
    if (events.size() > kPruneAbove) forgetIdleKeys(nowMs);
    std::deque<int64_t>& times = events[key];
    while (!times.empty() && times.front() <= nowMs - windowMs) times.pop_front();
    if (static_cast<int64_t>(times.size()) >= limit) return false;
    times.push_back(nowMs);
    return true;
}

bool RateLimiter::wouldAllow(const std::string& key, int64_t nowMs) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = events.find(key);
    if (it == events.end()) return true;
    int64_t recent = 0;
    for (int64_t time : it->second)
        if (time > nowMs - windowMs) ++recent;
    return recent < limit;
}

void RateLimiter::forgetIdleKeys(int64_t nowMs) {
    for (auto it = events.begin(); it != events.end();) {
        if (it->second.empty() || it->second.back() <= nowMs - windowMs)
            it = events.erase(it);
        else
            ++it;
    }
}

}  // namespace quorvel::sync
