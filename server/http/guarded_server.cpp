/*
 * Carries one accepted connection from its first byte to its close: address slot, non-blocking
 * mode, TLS handshake, requests in turn over a single GuardedStream, then draining and closing.
 * While a request is processed, thread-local pointers name its stream and its connection set,
 * which is how the two free functions reach them from inside a route. Those functions therefore
 * have to run on the thread that serves the connection.
 */
#include "http/guarded_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "http/forwarded_client.h"
#include "http/guarded_stream.h"
#include "limits/client_address.h"

namespace quorvel::sync {
namespace {

using Clock = std::chrono::steady_clock;

thread_local GuardedStream* currentStream = nullptr;
thread_local GuardedConnections* currentConnections = nullptr;
thread_local std::optional<AddressSlots::Slot> currentRequestSlot;

bool acceptTls(SSL* ssl, int socket, Clock::time_point deadline) {
    for (;;) {
        int done = SSL_accept(ssl);
        if (done == 1) return true;
        int why = SSL_get_error(ssl, done);
        // A non-blocking handshake stops whenever it needs the socket; any reason other than
        // wanting to read or write leaves 0 here and ends it. All rounds share one deadline.
        short awaited = why == SSL_ERROR_WANT_READ ? POLLIN : why == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (awaited == 0 || !awaitSocket(socket, awaited, deadline)) return false;
    }
}

// After an answer sent before the request's body was read, the client may
// still be sending it; closing at once would reset the connection, and the
// answer could be lost before the client reads it. The rest is read and
// dropped until the client is done, within the time a body may take.
void drainUntil(int socket, Clock::time_point deadline) {
    ::shutdown(socket, SHUT_WR);
    char sink[16 * 1024];
    while (awaitSocket(socket, POLLIN, deadline)) {
        // Reads the raw socket even under TLS, since the bytes are dropped without being
        // decrypted.
        ssize_t got = ::recv(socket, sink, sizeof sink, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
}

std::string peerAddress(int socket) {
    // The stream does not own the socket, so this probe can go away and leave it open. The address
    // stays empty if the peer cannot be determined.
    GuardedStream probe(socket, nullptr, ConnectionLimits());
    std::string ip;
    int port = 0;
    probe.get_remote_ip_and_port(ip, port);
    return ip;
}

}  // namespace

void closeConnectionAfterAnswer() {
    if (currentStream != nullptr) currentStream->closeAfterAnswer();
}

bool holdClientSlotForRequest(const std::string& clientKey) {
    // Outside a request served here there are no slots to count, so the route may go on.
    if (currentConnections == nullptr) return true;
    AddressSlots::Slot slot = currentConnections->slots.take(clientKey);
    if (!slot) return false;
    currentRequestSlot.emplace(std::move(slot));
    return true;
}

bool GuardedConnections::serve(int socket, SSL_CTX* tls, size_t maxRequests, const Process& process,
                               const std::function<bool()>& stillServing) {
    bool served = false;
    const std::string peer = peerAddress(socket);
    const bool fromProxy = isTrustedProxy(peer, trustedProxies);
    AddressSlots::Slot slot = fromProxy ? AddressSlots::Slot() : slots.take(clientAddressKey(peer));
    // The stream's time limits depend on non-blocking calls: a blocking read could sleep past the
    // deadline that awaitSocket watches.
    if ((fromProxy || slot) && ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK) == 0) {
        SSL* ssl = tls != nullptr ? SSL_new(tls) : nullptr;
        // With TLS this starts false, so a failed SSL_new or SSL_set_fd goes straight to the close
        // below.
        bool ready = tls == nullptr;
        if (ssl != nullptr && SSL_set_fd(ssl, socket) == 1)
            ready = acceptTls(ssl, socket, Clock::now() + limits.header);
        if (ready) {
            GuardedStream stream(socket, ssl, limits);
            bool clientClosed = false;
            for (size_t count = 1;
                 count <= maxRequests && !clientClosed && stillServing() && stream.awaitRequest(stillServing);
                 ++count) {
                currentStream = &stream;
                currentConnections = this;
                served = process(stream, count == maxRequests, clientClosed);
                // The forwarded client's slot ends with its request, so the next request on a
                // proxy's connection can belong to another client.
                currentRequestSlot.reset();
                currentConnections = nullptr;
                currentStream = nullptr;
                if (!served || stream.mustClose()) break;
            }
            // The TLS closing message has to go out before drainUntil, which shuts the sending
            // side of the socket.
            if (ssl != nullptr && served) SSL_shutdown(ssl);
            if (stream.drainTime().count() > 0) drainUntil(socket, Clock::now() + stream.drainTime());
        }
        if (ssl != nullptr) SSL_free(ssl);
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return served;
}

}  // namespace quorvel::sync
