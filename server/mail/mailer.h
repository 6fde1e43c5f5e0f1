#pragma once

#include <cstdint>
#include <string>

#include "config/service_config.h"
#include "log/service_log.h"

namespace quorvel::sync {

// Delivers sign-in codes: by SMTP (libcurl) when a mail server is configured,
// otherwise into the service's log, where a self-hosting user reads it.
class CodeMailer {
public:
    CodeMailer(const ServiceConfig& config, ServiceLog& log);

    bool sendCode(const std::string& email, const std::string& code, std::string& error);

private:
    bool sendBySmtp(const std::string& email, const std::string& message, std::string& error);

    std::string url;
    std::string user;
    std::string password;
    std::string from;
    int64_t validMinutes;
    ServiceLog& log;
};

}  // namespace quorvel::sync
