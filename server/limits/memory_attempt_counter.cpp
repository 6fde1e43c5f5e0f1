#include "limits/memory_attempt_counter.h"

namespace quorvel::sync {
namespace {

// Beyond this many tracked keys, those whose window has ended are dropped,
// so a flood of distinct addresses cannot grow the table without bound.
constexpr size_t kPruneAbove = 10000;

}  // namespace

MemoryAttemptCounter::MemoryAttemptCounter(int64_t windowMs) : windowMs(windowMs) {}

bool MemoryAttemptCounter::add(const std::string& key, int64_t nowMs, int64_t& count, std::string&) {
    std::lock_guard<std::mutex> lock(mutex);
    if (windows.size() > kPruneAbove) forgetEndedWindows(nowMs);
    Window& window = windows[key];
    if (window.count == 0 || window.startMs <= nowMs - windowMs) window = Window{nowMs, 0};
    count = ++window.count;
    return true;
}

bool MemoryAttemptCounter::peek(const std::string& key, int64_t nowMs, int64_t& count, std::string&) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = windows.find(key);
    count = found == windows.end() || found->second.startMs <= nowMs - windowMs ? 0 : found->second.count;
    return true;
}

void MemoryAttemptCounter::forgetEndedWindows(int64_t nowMs) {
    for (auto it = windows.begin(); it != windows.end();) {
        if (it->second.startMs <= nowMs - windowMs)
            it = windows.erase(it);
        else
            ++it;
    }
}

}  // namespace quorvel::sync
