#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <httplib.h>
#include <openssl/ssl.h>

#include "http/connection_limits.h"

namespace quorvel::sync {

// Waits until the socket is ready for `events` (POLLIN, POLLOUT); false
// once the deadline passes first or the socket fails.
bool awaitSocket(int socket, short events, std::chrono::steady_clock::time_point deadline);

// One accepted connection (plain, or TLS once accepted) as cpp-httplib reads
// and writes it, with the limits a socket's per-read timeout cannot give: a
// total time for the headers, one for the body and one for the answer,
// however slowly the bytes trickle, and a bound on the headers' count and
// size. Past one of them the stream answers for itself (408 or 431, then the
// connection is closed), so the request never reaches the routes.
// Used by one thread at a time: the one serving the connection.
class GuardedStream : public httplib::Stream {
public:
    // The socket must be non-blocking; ssl is null for plain HTTP. Neither is owned.
    GuardedStream(int socket, SSL* ssl, const ConnectionLimits& limits);

    // Waits up to the idle time for the next request's first byte; false when
    // none came (or the peer left). Starts the header clock.
    bool awaitRequest(const std::function<bool()>& stillServing);
    // The stream has answered (408/431), or the routes asked for the
    // connection to close: no further request may be read from it.
    bool mustClose() const { return closing; }
    // Before it is closed, how long to read and drop what the client still
    // sends, so the answer reaches it rather than a reset connection: the
    // body time after an answer given before the body was read, a moment
    // after 431, nothing after 408 (that client is the slow one).
    std::chrono::milliseconds drainTime() const { return drain; }
    void closeAfterAnswer() {
        closing = true;
        drain = limits.body;
    }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return fd; }

private:
    using Clock = std::chrono::steady_clock;
    enum class Phase { Headers, Body, Answer, Answered };

    bool fill();
    // The current part's time is spent: answers 408 when a request had
    // begun, and marks the connection for closing. Always false.
    bool timeUp();
    // Counts header bytes handed out and notes where the headers end;
    // returns how many of `available` bytes may go out now.
    size_t passHeaderBytes(const char* data, size_t available);
    void answerAlone(int status, const std::string& message);
    bool sendAll(const char* data, size_t size, Clock::time_point deadline);

    const int fd;
    SSL* const ssl;
    const ConnectionLimits limits;

    std::vector<char> buffer;
    size_t begin = 0;
    size_t end = 0;

    Phase phase = Phase::Headers;
    Clock::time_point deadline;
    size_t headerBytes = 0;
    size_t headerLines = 0;
    size_t lineLength = 0;
    bool closing = false;
    std::chrono::milliseconds drain{0};
};

}  // namespace quorvel::sync
