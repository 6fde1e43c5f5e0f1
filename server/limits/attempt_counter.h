#pragma once

#include <cstdint>
#include <string>

namespace quorvel::sync {

// Counts events per key in fixed windows: a key's window opens at its first
// event and lasts the counter's window length; the next event after it opens
// a new one. Every event counts, refused ones too, so a client that keeps
// trying does not shorten its wait. Safe to call from any request thread.
class AttemptCounter {
public:
    virtual ~AttemptCounter() = default;

    // Adds one event at nowMs and returns, in `count`, the events of the
    // key's current window including this one; false with a message when
    // the count cannot be kept (database failure).
    virtual bool add(const std::string& key, int64_t nowMs, int64_t& count, std::string& error) = 0;
    // The events of the key's current window at nowMs, adding none (0 when
    // its window has ended); false with a message on a database failure.
    virtual bool peek(const std::string& key, int64_t nowMs, int64_t& count, std::string& error) = 0;
};

}  // namespace quorvel::sync
