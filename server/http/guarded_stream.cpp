/*
 * Moves bytes between a non-blocking socket, plain or TLS, and the HTTP parser while holding each
 * part of a request to one deadline. A request goes through the phases Headers, Body and Answer,
 * and awaitRequest sets it back to Headers for the next one. Reads are served from a buffer that
 * fill reloads once it is empty; header bytes are counted on their way out. When a limit is
 * passed, answerAlone writes straight to the socket and enters Answered, after which reads fail
 * and writes are swallowed.
 */
#include "http/guarded_stream.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "http/reply.h"

namespace quorvel::sync {
namespace {

constexpr size_t kBufferBytes = 16 * 1024;

// An address of any other family gives empty text and leaves the port as it was.
void describe(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

}  // namespace

bool awaitSocket(int socket, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Rounded up, so 0.4 ms left waits 1 ms instead of polling with a zero timeout in a busy
        // loop. The cap of 1000 keeps the value within an int; longer waits take more rounds.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        pollfd p{socket, events, 0};
        int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
        // poll also reports errors and hang-ups this way, so true can mean that the next read or
        // write will fail.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

GuardedStream::GuardedStream(int socket, SSL* ssl, const ConnectionLimits& limits)
    : fd(socket), ssl(ssl), limits(limits), buffer(kBufferBytes) {}

bool GuardedStream::awaitRequest(const std::function<bool()>& stillServing) {
    phase = Phase::Headers;
    headerBytes = headerLines = lineLength = 0;
    const auto idleEnd = Clock::now() + limits.idle;
    // Bytes of the next request may have arrived along with the last one, in this buffer or
    // already decrypted inside OpenSSL, and poll sees neither.
    bool arrived = begin < end || (ssl != nullptr && SSL_pending(ssl) > 0);
    // In short waits, so a stopping server does not wait out every idle connection.
    while (!arrived && stillServing() && Clock::now() < idleEnd)
        arrived = awaitSocket(fd, POLLIN, std::min(idleEnd, Clock::now() + std::chrono::milliseconds(200)));
    if (!arrived) return false;
    // The header time runs from the first byte's arrival, so idle time before it does not count.
    deadline = Clock::now() + limits.header;
    return true;
}

bool GuardedStream::fill() {
    // Discards whatever the buffer held, so it may be called only when begin has reached end.
    begin = end = 0;
    for (;;) {
        short awaited = POLLIN;
        if (ssl != nullptr) {
            int got = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
            if (got > 0) {
                end = static_cast<size_t>(got);
                return true;
            }
            int why = SSL_get_error(ssl, got);
            // TLS may have to send before it can read on, so the wait follows the direction
            // OpenSSL asks for.
            if (why == SSL_ERROR_WANT_WRITE)
                awaited = POLLOUT;
            else if (why != SSL_ERROR_WANT_READ)
                return false;
        } else {
            ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (got > 0) {
                end = static_cast<size_t>(got);
                return true;
            }
            if (got == 0) return false;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        }
        // A failed wait means either a spent deadline, which may deserve a 408, or a broken
        // socket, which gets no answer.
        if (!awaitSocket(fd, awaited, deadline)) return Clock::now() >= deadline ? timeUp() : false;
    }
}

bool GuardedStream::timeUp() {
    // With no header byte handed out, or with the answer already begun, a 408 would be out of
    // place, so the connection is only marked for closing.
    if (phase == Phase::Headers && headerBytes > 0)
        answerAlone(408, "the request headers did not arrive in time");
    else if (phase == Phase::Body)
        answerAlone(408, "the request body did not arrive in time");
    else
        closing = true;
    return false;
}

// For "GET / HTTP/1.1", "Host: x" and an empty line, each ended by CR LF, the lines take 16, 9 and
// 2 bytes. The empty line is found with headerLines at 2 and lineLength at 0, and 27 is returned.
// Body bytes behind it stay in the buffer for the next read, uncounted.
size_t GuardedStream::passHeaderBytes(const char* data, size_t available) {
    for (size_t i = 0; i < available; ++i) {
        ++headerBytes;
        if (data[i] == '\n') {
            // An empty line after the request line ends the headers.
            if (lineLength == 0 && headerLines > 0) {
                // Entered even when the request has no body; the first write then moves on to
                // Answer.
                phase = Phase::Body;
                deadline = Clock::now() + limits.body;
                return i + 1;
            }
            ++headerLines;
            lineLength = 0;
        } else if (data[i] != '\r') {
            ++lineLength;
        }
        // headerLines counts the request line too.
        if (headerBytes > limits.maxHeaderBytes || headerLines > limits.maxHeaderLines + 1) {
            answerAlone(431, "the request has more than " + std::to_string(limits.maxHeaderLines) +
                                 " header lines or " + std::to_string(limits.maxHeaderBytes / 1024) +
                                 " KiB of headers");
            return 0;
        }
    }
    return available;
}

ssize_t GuardedStream::read(char* ptr, size_t size) {
    if (phase == Phase::Answered) return -1;
    // Bytes that keep trickling in do not stretch the time a part may take.
    if (Clock::now() >= deadline && !timeUp()) return -1;
    if (begin == end && !fill()) return -1;
    size_t n = std::min(size, end - begin);
    if (phase == Phase::Headers) {
        n = passHeaderBytes(buffer.data() + begin, n);
        // passHeaderBytes returned 0 after sending a 431; passing that 0 on would look like the
        // end of the stream, not a failure.
        if (phase == Phase::Answered) return -1;
    }
    std::memcpy(ptr, buffer.data() + begin, n);
    begin += n;
    return static_cast<ssize_t>(n);
}

ssize_t GuardedStream::write(const char* ptr, size_t size) {
    // What cpp-httplib would say after the stream answered for itself is dropped.
    if (phase == Phase::Answered) return static_cast<ssize_t>(size);
    // Only the first write starts the answer's clock, so all later writes of the same answer share
    // its deadline.
    if (phase != Phase::Answer) {
        phase = Phase::Answer;
        deadline = Clock::now() + limits.body;
    }
    return sendAll(ptr, size, deadline) ? static_cast<ssize_t>(size) : -1;
}

void GuardedStream::answerAlone(int status, const std::string& message) {
    const std::string body = errorReply(status, message).body;
    const char* reason = status == 431 ? "Request Header Fields Too Large" : "Request Timeout";
    const std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\nConnection: close\r\n\r\n" + body;
    // Calls sendAll directly with a fresh deadline, because the current part's time may be used up
    // and write would drop the text once the phase is Answered.
    sendAll(answer.data(), answer.size(), Clock::now() + limits.header);
    phase = Phase::Answered;
    closing = true;
    if (status == 431) drain = std::chrono::seconds(1);
}

bool GuardedStream::sendAll(const char* data, size_t size, Clock::time_point until) {
    while (size > 0) {
        short awaited = POLLOUT;
        if (ssl != nullptr) {
            // SSL_write takes an int, so at most 1 MiB is offered per call. After a wait, data and
            // size are unchanged, which repeats the call with the same arguments as OpenSSL
            // requires.
            int sent = SSL_write(ssl, data, static_cast<int>(std::min<size_t>(size, 1 << 20)));
            if (sent > 0) {
                data += sent;
                size -= static_cast<size_t>(sent);
                continue;
            }
            int why = SSL_get_error(ssl, sent);
            if (why == SSL_ERROR_WANT_READ)
                awaited = POLLIN;
            else if (why != SSL_ERROR_WANT_WRITE)
                return false;
        } else {
            // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE
            // could end the whole process.
            ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent > 0) {
                data += sent;
                size -= static_cast<size_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR) continue;
            if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        }
        if (!awaitSocket(fd, awaited, until)) return false;
    }
    return true;
}

bool GuardedStream::is_readable() const {
    // Buffered bytes are checked first, because poll would wait for new ones although data is at
    // hand.
    return begin < end || (ssl != nullptr && SSL_pending(ssl) > 0) || awaitSocket(fd, POLLIN, deadline);
}

bool GuardedStream::is_writable() const { return awaitSocket(fd, POLLOUT, Clock::now() + limits.body); }

void GuardedStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // If the call fails, ip and port keep the values the caller gave them.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) describe(address, ip, port);
}

void GuardedStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) describe(address, ip, port);
}

}  // namespace quorvel::sync
