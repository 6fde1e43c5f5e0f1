#pragma once

#include <chrono>
#include <cstdint>

namespace quorvel::sync {

// Milliseconds since 1970, the unit of every time stamp the service stores and sends.
inline int64_t wallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace quorvel::sync
