#pragma once

#include <memory>
#include <string>

#include <httplib.h>

#include "config/service_config.h"

namespace quorvel::sync {

// An HTTPS server when the configuration gives a certificate and key, plain
// HTTP otherwise (the configuration has already refused plain HTTP off
// loopback). Null with a message when the certificate or key cannot be used.
std::unique_ptr<httplib::Server> createServer(const ServiceConfig& config, std::string& error);

// Binds the configured address and port (0: any free port) and returns the
// port, or false with a message.
bool bindServer(httplib::Server& server, const ServiceConfig& config, int& port, std::string& error);

// The base URL clients put in their settings, e.g. "http://127.0.0.1:8787/api/".
std::string baseUrl(const ServiceConfig& config, int port);

}  // namespace quorvel::sync
