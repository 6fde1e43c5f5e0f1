// A TCP connection to the service on loopback made byte by byte, for the
// requests cpp-httplib's client will not send: from a chosen loopback
// address (127.0.0.0/8 all reaches this machine, so each address plays a
// different client), slowly, or with malformed or oversized headers.
#pragma once

#include <chrono>
#include <string>

namespace sync_test {

class RawConnection {
public:
    // Connects from `fromAddress` (e.g. "127.0.0.2") to 127.0.0.1:port.
    RawConnection(const std::string& fromAddress, int port);
    ~RawConnection();
    RawConnection(RawConnection&& other) noexcept;
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    RawConnection& operator=(RawConnection&&) = delete;

    bool connected() const { return fd >= 0; }
    // False once the service has closed or reset the connection.
    bool send(const std::string& bytes);
    // Whether the service has closed the connection (what it sent before is kept in received()).
    bool closedByService();
    // Reads until the service closes the connection or the wait ends; what arrived.
    std::string readAll(std::chrono::milliseconds wait);
    const std::string& received() const { return got; }
    // The status of the answer received so far, or 0.
    int status() const;

private:
    int fd = -1;
    bool closed = false;
    std::string got;
};

// A whole request from `fromAddress` with "Connection: close"; the answer's
// status (0: none within the wait) and body.
struct RawAnswer {
    int status = 0;
    std::string body;
};
RawAnswer rawRequest(const std::string& fromAddress, int port, const std::string& method, const std::string& path,
                     const std::string& body, const std::string& extraHeaders = "",
                     std::chrono::milliseconds wait = std::chrono::seconds(20));

}  // namespace sync_test
