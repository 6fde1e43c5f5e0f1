/*
 * Drives a TCP socket by hand, so that a test decides which bytes go out, when, and from which
 * loopback address. The check for closing and the timed read both append what arrives to one
 * buffer, so bytes taken in while sending still count when the status is parsed. A whole request
 * goes through connect, send, a read until close or timeout, and a split at the first blank line.
 */
#include "server/raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace sync_test {

// The local port stays 0, so the kernel picks a free one while the source address is fixed. If
// bind or connect fails, fd ends as -1, which the other methods take as not connected.
RawConnection::RawConnection(const std::string& fromAddress, int port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, fromAddress.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        fd = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd >= 0) ::close(fd);
}

RawConnection::RawConnection(RawConnection&& other) noexcept
    : fd(other.fd), closed(other.closed), got(std::move(other.got)) {
    // Without this the moved-from object's destructor would close the descriptor that now belongs
    // here.
    other.fd = -1;
}

bool RawConnection::send(const std::string& bytes) {
    if (fd < 0 || closedByService()) return false;
    size_t sent = 0;
    while (sent < bytes.size()) {
        // A call may take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a write to
        // a closed peer into an error return instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            closed = true;
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool RawConnection::closedByService() {
    if (fd < 0 || closed) return true;
    // Takes in whatever has arrived, without waiting.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed = true;
            return true;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
}

std::string RawConnection::readAll(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (fd >= 0 && !closed) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline check.
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed = true;
            break;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

int RawConnection::status() const {
    // Nine characters of prefix plus three digits make 12: "HTTP/1.1 404 Not Found" gives 404.
    if (got.compare(0, 9, "HTTP/1.1 ") != 0 || got.size() < 12) return 0;
    return std::stoi(got.substr(9, 3));
}

RawAnswer rawRequest(const std::string& fromAddress, int port, const std::string& method, const std::string& path,
                     const std::string& body, const std::string& extraHeaders, std::chrono::milliseconds wait) {
    RawConnection connection(fromAddress, port);
    RawAnswer answer;
    const std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    if (!connection.send(request)) return answer;
    const std::string text = connection.readAll(wait);
    answer.status = connection.status();
    size_t bodyAt = text.find("\r\n\r\n");
    if (bodyAt != std::string::npos) answer.body = text.substr(bodyAt + 4);
    return answer;
}

}  // namespace sync_test
