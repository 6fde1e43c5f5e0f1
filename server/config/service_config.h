#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::sync {

// Everything the service is told at start: a JSON file ("--config") and
// command-line flags, the flags winning. The SMTP password is read only from
// the file or the environment (QUORVEL_SYNC_SMTP_PASSWORD), never from flags,
// so it does not show up in the process list.
struct ServiceConfig {
    std::string listenAddress = "127.0.0.1";
    int64_t port = 8787;  // 0 picks a free port
    std::string basePath = "/api/";

    std::string storage = "sqlite";  // "sqlite" or "postgres"
    std::string sqlitePath = "quorvel-sync.db";
    std::string postgresConninfo;

    std::string smtpUrl;  // e.g. "smtps://mail.example.org:465"; empty: codes go to the log
    std::string smtpUser;
    std::string smtpPassword;
    std::string smtpFrom;

    std::string tlsCert;  // both set: HTTPS
    std::string tlsKey;

    std::string logFile;  // empty: standard error

    // Load balancers in front of the service, comma-separated addresses: a
    // request from one is counted against the client its X-Forwarded-For
    // names (http/forwarded_client.h). Empty: every peer is the client.
    std::string trustedProxies;

    int64_t codeTtlSeconds = 600;
    int64_t tokenTtlSeconds = 30LL * 24 * 3600;
    int64_t rateWindowSeconds = 600;
    // Sign-in attempts (codes asked for, codes and passwords tried, current
    // passwords given to change one) per window, counted as limits/sign_in_limits.h says.
    int64_t ratePerAddress = 60;     // from one client address: beyond, 429
    int64_t ratePerEmail = 10;       // at one e-mail address from one client address: beyond, 429
    int64_t slowDownPerEmail = 100;  // at one e-mail address from all addresses: beyond, each waits
    int64_t workerThreads = 8;       // kept ready; more are started while connections wait, up to maxConnections

    // A request's headers must arrive whole within headerTimeoutSeconds of
    // their first byte, and its body (and the answer) within
    // bodyTimeoutSeconds, however slowly the bytes trickle in.
    int64_t headerTimeoutSeconds = 5;
    int64_t bodyTimeoutSeconds = 10;
    int64_t connectionsPerAddress = 16;  // open at once from one client address (IPv6: one /64)
    int64_t maxConnections = 512;        // open at once in all; each has a thread while it is served

    // Web pages allowed to call the service from a browser, e.g.
    // "https://app.example.org,https://example.org"; a request carrying any
    // other Origin is refused. Empty: none.
    std::string allowedOrigins;

    bool usesTls() const { return !tlsCert.empty() || !tlsKey.empty(); }
    // allowedOrigins split at commas, blanks trimmed.
    std::vector<std::string> allowedOriginList() const;
};

// Reads "--config FILE" first, then applies the other flags over it, then
// checks the whole. False with a message naming the bad option; "--help"
// gives false with the usage text and sets helpRequested.
bool loadServiceConfig(const std::vector<std::string>& args, ServiceConfig& config, bool& helpRequested,
                       std::string& error);

// The checks loadServiceConfig ends with, on their own.
bool validateServiceConfig(const ServiceConfig& config, std::string& error);

// Whether a listen address is on this machine only (127.0.0.0/8, ::1, "localhost").
bool isLoopbackAddress(const std::string& address);

std::string serviceUsage();

}  // namespace quorvel::sync
