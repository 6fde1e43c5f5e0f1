/*
 * Turns the service's configuration into a listening server. createServer picks TLS or plain HTTP
 * and installs the connection threads and socket options, bindServer then takes the port, and
 * baseUrl needs the port that bindServer found. Failures come back as a message in error.
 */
#include "http/listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "http/connection_threads.h"
#include "http/forwarded_client.h"
#include "http/guarded_server.h"

namespace quorvel::sync {
namespace {

bool readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

// The port is this service's alone. cpp-httplib's default socket options
// also set SO_REUSEPORT, with which a second service on the same port starts
// without a word and the kernel splits the clients between the two. Only
// SO_REUSEADDR stays, so a restart need not wait for old connections.
void exclusivePort(socket_t socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Only these two times come from the configuration; the other limits keep the defaults of
// ConnectionLimits.
ConnectionLimits limitsOf(const ServiceConfig& config) {
    ConnectionLimits limits;
    limits.header = std::chrono::seconds(config.headerTimeoutSeconds);
    limits.body = std::chrono::seconds(config.bodyTimeoutSeconds);
    return limits;
}

}  // namespace

std::unique_ptr<httplib::Server> createServer(const ServiceConfig& config, std::string& error) {
    std::vector<std::string> proxies;
    if (!parseTrustedProxies(config.trustedProxies, proxies, error)) return nullptr;
    std::unique_ptr<httplib::Server> server;
    if (config.usesTls()) {
        // Checked ahead of the server's construction so the message can name the file that cannot
        // be read.
        for (const std::string& path : {config.tlsCert, config.tlsKey}) {
            if (!readable(path)) {
                error = "cannot read the TLS file " + path;
                return nullptr;
            }
        }
        // The first three arguments go to GuardedConnections, and the two paths are forwarded to
        // the SSLServer constructor.
        server = std::make_unique<GuardedServer<httplib::SSLServer>>(
            limitsOf(config), config.connectionsPerAddress, proxies, config.tlsCert.c_str(), config.tlsKey.c_str());
        // The constructor reports a bad certificate or key through is_valid, so this has to be
        // asked before the server is used.
        if (!server->is_valid()) {
            error = "the TLS certificate " + config.tlsCert + " and key " + config.tlsKey +
                    " cannot be used together (not PEM, or the key does not match)";
            return nullptr;
        }
    } else {
        server =
            std::make_unique<GuardedServer<httplib::Server>>(limitsOf(config), config.connectionsPerAddress, proxies);
    }
    const size_t kept = static_cast<size_t>(config.workerThreads);
    const size_t most = static_cast<size_t>(config.maxConnections);
    // The numbers are captured by value because cpp-httplib calls this later, when listening
    // starts, and config may be gone by then. It takes ownership of the returned queue.
    server->new_task_queue = [kept, most] { return new ConnectionThreads(kept, most); };
    // Has to be set before bindServer, since cpp-httplib applies the options while it creates the
    // socket.
    server->set_socket_options(exclusivePort);
    return server;
}

bool bindServer(httplib::Server& server, const ServiceConfig& config, int& port, std::string& error) {
    const std::string& host = config.listenAddress;
    if (config.port == 0) {
        port = server.bind_to_any_port(host);
    } else {
        // Failure is mapped to -1, the value bind_to_any_port also gives, so one check below
        // covers both ways.
        port = server.bind_to_port(host, static_cast<int>(config.port)) ? static_cast<int>(config.port) : -1;
    }
    if (port <= 0) {
        error = "cannot listen on " + host + " port " + std::to_string(config.port) +
                " (address not on this machine, or the port is taken)";
        return false;
    }
    // The cast finds the guarded side of the server's type; a server without it gives null and
    // keeps its own queue length. This comes after binding because widenQueue calls listen on the
    // bound socket.
    auto* queue = dynamic_cast<GuardedConnections*>(&server);
    if (queue != nullptr && !queue->widenQueue()) {
        error = std::string("cannot lengthen the queue of waiting connections: ") + std::strerror(errno);
        return false;
    }
    return true;
}

std::string baseUrl(const ServiceConfig& config, int port) {
    const std::string& host = config.listenAddress;
    // Only an IPv6 address contains a colon, and it needs brackets to keep it apart from the port:
    // "::1" with port 8787 becomes "[::1]:8787".
    bool ipv6 = host.find(':') != std::string::npos;
    return std::string(config.usesTls() ? "https" : "http") + "://" + (ipv6 ? "[" + host + "]" : host) + ":" +
           std::to_string(port) + config.basePath;
}

}  // namespace quorvel::sync
