#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include <httplib.h>
#include <openssl/ssl.h>

#include "http/connection_limits.h"
#include "limits/address_slots.h"

namespace quorvel::sync {

// cpp-httplib serves each accepted connection with read timeouts that start
// again at every byte, so a client sending one byte a second could hold a
// worker for ever. The guarded server serves connections itself instead:
// one per thread (ConnectionThreads), a capped number per client address,
// each request through a GuardedStream with its total time and size limits,
// TLS included, while cpp-httplib still parses requests and routes them.
// A trusted proxy's connections carry many clients, so they are not capped
// per address; each request on them holds its forwarded client's slot
// instead (holdClientSlotForRequest).
class GuardedConnections {
public:
    GuardedConnections(const ConnectionLimits& limits, int64_t connectionsPerAddress,
                       std::vector<std::string> trustedProxies)
        : limits(limits), trustedProxies(std::move(trustedProxies)), slots(connectionsPerAddress) {}
    virtual ~GuardedConnections() = default;

    // Listens again on the bound socket with the system's longest queue of
    // waiting connections (cpp-httplib as Debian builds it asks for only 5).
    virtual bool widenQueue() = 0;

protected:
    using Process = std::function<bool(httplib::Stream&, bool lastRequest, bool& clientClosed)>;
    // Serves every request of one accepted connection and closes it; tls is
    // null for plain HTTP.
    bool serve(int socket, SSL_CTX* tls, size_t maxRequests, const Process& process,
               const std::function<bool()>& stillServing);

private:
    friend bool holdClientSlotForRequest(const std::string& clientKey);

    const ConnectionLimits limits;
    const std::vector<std::string> trustedProxies;
    AddressSlots slots;
};

template <class Base>
class GuardedServer : public Base, public GuardedConnections {
public:
    template <class... Args>
    GuardedServer(const ConnectionLimits& limits, int64_t connectionsPerAddress,
                  std::vector<std::string> trustedProxies, Args&&... args)
        : Base(std::forward<Args>(args)...),
          GuardedConnections(limits, connectionsPerAddress, std::move(trustedProxies)) {}

    bool widenQueue() override { return ::listen(this->svr_sock_, SOMAXCONN) == 0; }

private:
    bool process_and_close_socket(socket_t socket) override {
        SSL_CTX* tls = nullptr;
        if constexpr (std::is_base_of_v<httplib::SSLServer, Base>) tls = this->ssl_context();
        return serve(
            socket, tls, this->keep_alive_max_count_,
            [this](httplib::Stream& stream, bool last, bool& closed) {
                return this->process_request(stream, last, closed, nullptr);
            },
            [this] { return this->svr_sock_ != INVALID_SOCKET; });
    }
};

// Called while a route answers: once this answer is sent the connection is
// closed (the rest of the request's body was never read, so no further
// request can follow on it).
void closeConnectionAfterAnswer();

// Called while a route looks at a request a trusted proxy forwarded: takes
// one of the connection slots of the client it forwards for (its
// clientAddressKey), held until the answer is sent; false when that client
// holds all of its slots already.
bool holdClientSlotForRequest(const std::string& clientKey);

}  // namespace quorvel::sync
