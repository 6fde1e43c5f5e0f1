#include "http/listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel::sync {
namespace {

bool readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

class WidenableQueue {
public:
    virtual ~WidenableQueue() = default;
    virtual bool widenQueue() = 0;
};

// cpp-httplib as Debian builds it listens with a queue of only 5 pending
// connections, and a burst of clients beyond that sees connections fail.
// Listening again on the bound socket lengthens the queue.
template <class Base>
class WideQueueServer : public Base, public WidenableQueue {
public:
    using Base::Base;
    bool widenQueue() override { return ::listen(this->svr_sock_, SOMAXCONN) == 0; }
};

}  // namespace

std::unique_ptr<httplib::Server> createServer(const ServiceConfig& config, std::string& error) {
    std::unique_ptr<httplib::Server> server;
    if (config.usesTls()) {
        for (const std::string& path : {config.tlsCert, config.tlsKey}) {
            if (!readable(path)) {
                error = "cannot read the TLS file " + path;
                return nullptr;
            }
        }
        server = std::make_unique<WideQueueServer<httplib::SSLServer>>(config.tlsCert.c_str(), config.tlsKey.c_str());
        if (!server->is_valid()) {
            error = "the TLS certificate " + config.tlsCert + " and key " + config.tlsKey +
                    " cannot be used together (not PEM, or the key does not match)";
            return nullptr;
        }
    } else {
        server = std::make_unique<WideQueueServer<httplib::Server>>();
    }
    size_t threads = static_cast<size_t>(config.workerThreads);
    server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    return server;
}

bool bindServer(httplib::Server& server, const ServiceConfig& config, int& port, std::string& error) {
    const std::string& host = config.listenAddress;
    if (config.port == 0) {
        port = server.bind_to_any_port(host);
    } else {
        port = server.bind_to_port(host, static_cast<int>(config.port)) ? static_cast<int>(config.port) : -1;
    }
    if (port <= 0) {
        error = "cannot listen on " + host + " port " + std::to_string(config.port) +
                " (address not on this machine, or the port is taken)";
        return false;
    }
    auto* queue = dynamic_cast<WidenableQueue*>(&server);
    if (queue != nullptr && !queue->widenQueue()) {
        error = std::string("cannot lengthen the queue of waiting connections: ") + std::strerror(errno);
        return false;
    }
    return true;
}

std::string baseUrl(const ServiceConfig& config, int port) {
    const std::string& host = config.listenAddress;
    bool ipv6 = host.find(':') != std::string::npos;
    return std::string(config.usesTls() ? "https" : "http") + "://" + (ipv6 ? "[" + host + "]" : host) + ":" +
           std::to_string(port) + config.basePath;
}

}  // namespace quorvel::sync
