#pragma once

#include <chrono>
#include <cstddef>

namespace quorvel::sync {

// What one connection may take from the service, whoever is at the other
// end. Times run from the first byte of a request's headers, from the end of
// its headers (body) and from the first byte of the answer.
struct ConnectionLimits {
    std::chrono::seconds idle{5};    // waiting for a request to begin (keep-alive)
    std::chrono::seconds header{5};  // the request line and headers, whole
    std::chrono::seconds body{10};   // the body, whole; and the answer, whole
    size_t maxHeaderLines = 100;
    size_t maxHeaderBytes = 64 * 1024;  // request line and headers together
};

}  // namespace quorvel::sync
