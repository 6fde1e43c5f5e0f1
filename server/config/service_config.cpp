/*
 * Builds the service's configuration from three sources laid over each other in a fixed order,
 * then accepts or refuses the result as a whole. One table drives the JSON reader, the command
 * line and the help text, so an option added there is known to all three. Its pointers to members
 * say where a value goes, and both readers pass numbers through the same range check. Failures
 * travel back as false with a message in error, and the config may by then hold part of the new
 * values.
 */
#include "config/service_config.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "http/forwarded_client.h"

namespace quorvel::sync {
namespace {

// One option, reachable both as "--flag VALUE" and as a key of the JSON file.
struct Option {
    // Null for an option that must not be given on the command line; the flag matching and the
    // usage text skip such a row.
    const char* flag;
    const char* key;
    // Exactly one of text and number is set in each row. The readers test text alone and take the
    // row as a number when it is null, so a row with neither would go through a null member
    // pointer.
    std::string ServiceConfig::*text;
    int64_t ServiceConfig::*number;
    int64_t minimum;
    int64_t maximum;
    const char* help;
};

// Marks a row with no upper bound of its own; setNumber compares against it to word its message
// without printing the huge value.
constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

const std::vector<Option>& options() {
    static const std::vector<Option> table = {
        {"--listen", "listen", &ServiceConfig::listenAddress, nullptr, 0, 0, "address to listen on"},
        {"--port", "port", nullptr, &ServiceConfig::port, 0, 65535, "port, 0 picks a free one"},
        {"--base-path", "basePath", &ServiceConfig::basePath, nullptr, 0, 0, "URL path ending in /api/"},
        {"--storage", "storage", &ServiceConfig::storage, nullptr, 0, 0, "sqlite or postgres"},
        {"--sqlite-path", "sqlitePath", &ServiceConfig::sqlitePath, nullptr, 0, 0, "SQLite database file"},
        {"--postgres", "postgres", &ServiceConfig::postgresConninfo, nullptr, 0, 0, "libpq connection string"},
        {"--smtp-url", "smtpUrl", &ServiceConfig::smtpUrl, nullptr, 0, 0, "smtp:// or smtps:// server"},
        {"--smtp-user", "smtpUser", &ServiceConfig::smtpUser, nullptr, 0, 0, "SMTP user name"},
        {nullptr, "smtpPassword", &ServiceConfig::smtpPassword, nullptr, 0, 0, nullptr},
        {"--smtp-from", "smtpFrom", &ServiceConfig::smtpFrom, nullptr, 0, 0, "sender address of the codes"},
        {"--tls-cert", "tlsCert", &ServiceConfig::tlsCert, nullptr, 0, 0, "PEM certificate (HTTPS)"},
        {"--tls-key", "tlsKey", &ServiceConfig::tlsKey, nullptr, 0, 0, "PEM private key (HTTPS)"},
        {"--log-file", "logFile", &ServiceConfig::logFile, nullptr, 0, 0, "log file, default standard error"},
        {"--trusted-proxies", "trustedProxies", &ServiceConfig::trustedProxies, nullptr, 0, 0,
         "load balancers' addresses, comma-separated: X-Forwarded-For names their clients"},
        {"--code-ttl-seconds", "codeTtlSeconds", nullptr, &ServiceConfig::codeTtlSeconds, 1, kNoLimit,
         "lifetime of an e-mailed code"},
        {"--token-ttl-seconds", "tokenTtlSeconds", nullptr, &ServiceConfig::tokenTtlSeconds, 1, 10LL * 365 * 24 * 3600,
         "lifetime of a sign-in token"},
        {"--rate-window-seconds", "rateWindowSeconds", nullptr, &ServiceConfig::rateWindowSeconds, 1, kNoLimit,
         "window of the rate limits"},
        {"--rate-per-address", "ratePerAddress", nullptr, &ServiceConfig::ratePerAddress, 1, kNoLimit,
         "sign-in requests per client address per window"},
        {"--rate-per-email", "ratePerEmail", nullptr, &ServiceConfig::ratePerEmail, 1, kNoLimit,
         "sign-in requests per e-mail address from one client per window"},
        {"--slow-down-per-email", "slowDownPerEmail", nullptr, &ServiceConfig::slowDownPerEmail, 1, kNoLimit,
         "sign-in requests per e-mail address from all clients per window beyond which each waits a second"},
        {"--threads", "threads", nullptr, &ServiceConfig::workerThreads, 1, 256, "request threads kept ready"},
        {"--header-timeout-seconds", "headerTimeoutSeconds", nullptr, &ServiceConfig::headerTimeoutSeconds, 1, 3600,
         "time for a request's headers to arrive"},
        {"--body-timeout-seconds", "bodyTimeoutSeconds", nullptr, &ServiceConfig::bodyTimeoutSeconds, 1, 3600,
         "time for a request's body, and for its answer"},
        {"--connections-per-address", "connectionsPerAddress", nullptr, &ServiceConfig::connectionsPerAddress, 1,
         100000, "open connections from one client address (IPv6: /64)"},
        {"--max-connections", "maxConnections", nullptr, &ServiceConfig::maxConnections, 1, 10000,
         "open connections in all"},
        {"--allowed-origins", "allowedOrigins", &ServiceConfig::allowedOrigins, nullptr, 0, 0,
         "web origins allowed to call, comma-separated"},
    };
    return table;
}

bool parseInteger(const std::string& text, int64_t& value) {
    // Without this test an empty text would pass as 0, because strtoll stops at the start, which
    // is then also the end.
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long parsed = std::strtoll(text.c_str(), &end, 10);
    // errno catches values too large for the type, and the end check catches trailing text: for
    // "12x" strtoll stops after 2 of 3 characters, so the text is refused.
    if (errno != 0 || end != text.c_str() + text.size()) return false;
    value = parsed;
    return true;
}

bool setNumber(ServiceConfig& config, const Option& option, int64_t value, const std::string& name,
               std::string& error) {
    // Both bounds are themselves allowed: ports 0 and 65535 pass, while 65536 gives "--port must
    // lie between 0 and 65535".
    if (value < option.minimum || value > option.maximum) {
        error = name + " must lie between " + std::to_string(option.minimum) + " and " +
                (option.maximum == kNoLimit ? std::string("any larger number") : std::to_string(option.maximum));
        return false;
    }
    config.*option.number = value;
    return true;
}

bool applyFile(const std::string& path, ServiceConfig& config, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the configuration file " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json root = nlohmann::json::parse(text.str(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        error = "the configuration file " + path + " is not a JSON object";
        return false;
    }
    for (auto it = root.begin(); it != root.end(); ++it) {
        const Option* match = nullptr;
        for (const Option& option : options())
            if (it.key() == option.key) match = &option;
        // An unknown key is an error, so a misspelt option cannot silently leave its default in
        // force.
        if (match == nullptr) {
            error = "unknown key \"" + it.key() + "\" in " + path;
            return false;
        }
        const std::string name = "\"" + it.key() + "\"";
        if (match->text != nullptr) {
            if (!it->is_string()) {
                error = name + " in " + path + " must be a string";
                return false;
            }
            config.*match->text = it->get<std::string>();
        } else {
            // A value written as 600.0 is a floating-point number to the JSON library and is
            // refused here, although it is whole.
            if (!it->is_number_integer()) {
                error = name + " in " + path + " must be an integer";
                return false;
            }
            // Integers from 2^63 up to 2^64 - 1 turn negative in this conversion, and setNumber
            // then refuses them because no row has a minimum below 0.
            if (!setNumber(config, *match, it->get<int64_t>(), name, error)) return false;
        }
    }
    return true;
}

}  // namespace

std::vector<std::string> ServiceConfig::allowedOriginList() const {
    std::vector<std::string> list;
    std::stringstream items(allowedOrigins);
    std::string item;
    while (std::getline(items, item, ',')) {
        size_t begin = item.find_first_not_of(" \t");
        // Items that are empty or blank are dropped, so "a, ,b," gives just a and b.
        if (begin == std::string::npos) continue;
        list.push_back(item.substr(begin, item.find_last_not_of(" \t") - begin + 1));
    }
    return list;
}

bool isLoopbackAddress(const std::string& address) {
    if (address == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

std::string serviceUsage() {
    std::string usage = "usage: quorvel-sync [--config FILE] [options]\n";
    for (const Option& option : options()) {
        if (option.flag == nullptr) continue;
        const std::string flag = option.flag;
        // Pads the help texts to one column: "--port" has 6 characters and gets 21 spaces. The
        // test keeps the unsigned subtraction from wrapping for a flag longer than 27.
        usage += "  " + flag + " VALUE" + std::string(flag.size() < 27 ? 27 - flag.size() : 1, ' ');
        usage += std::string(option.help) + "\n";
    }
    usage += "The SMTP password comes from the file's \"smtpPassword\" or QUORVEL_SYNC_SMTP_PASSWORD.\n";
    return usage;
}

bool validateServiceConfig(const ServiceConfig& config, std::string& error) {
    const std::string& base = config.basePath;
    const std::string suffix = "/api/";
    // The length test must come before compare, since the start position would wrap below zero for
    // a shorter path. "/sync/api/" has 10 characters and is compared from position 5.
    if (base.empty() || base[0] != '/' || base.size() < suffix.size() ||
        base.compare(base.size() - suffix.size(), suffix.size(), suffix) != 0) {
        error = "the base path must start with / and end with /api/ (got \"" + base + "\")";
        return false;
    }
    if (config.storage != "sqlite" && config.storage != "postgres") {
        error = "storage must be \"sqlite\" or \"postgres\" (got \"" + config.storage + "\")";
        return false;
    }
    if (config.storage == "sqlite" && config.sqlitePath.empty()) {
        error = "the SQLite storage needs a database path";
        return false;
    }
    if (config.storage == "postgres" && config.postgresConninfo.empty()) {
        error = "the PostgreSQL storage needs a connection string (--postgres)";
        return false;
    }
    // Once this passes, usesTls, which is true for either file alone, means that both are given.
    if (config.tlsCert.empty() != config.tlsKey.empty()) {
        error = "HTTPS needs both a certificate (--tls-cert) and a private key (--tls-key)";
        return false;
    }
    if (!config.usesTls() && !isLoopbackAddress(config.listenAddress)) {
        error = "refusing to serve plain HTTP on " + config.listenAddress +
                ", which is not a loopback address: sign-in codes, passwords and tokens would cross the network "
                "unencrypted; give a certificate and key (--tls-cert, --tls-key) or listen on 127.0.0.1";
        return false;
    }
    std::vector<std::string> proxies;
    if (!parseTrustedProxies(config.trustedProxies, proxies, error)) return false;
    // This also refuses a lone "--max-connections 4", because the default of 8 threads stays in
    // force.
    if (config.workerThreads > config.maxConnections) {
        error = "--threads cannot exceed --max-connections";
        return false;
    }
    if (!config.smtpUrl.empty() && config.smtpFrom.empty()) {
        error = "sending mail needs a sender address (--smtp-from)";
        return false;
    }
    return true;
}

bool loadServiceConfig(const std::vector<std::string>& args, ServiceConfig& config, bool& helpRequested,
                       std::string& error) {
    helpRequested = false;
    // The first pass acts only on --help and --config, so a file named last still yields to flags
    // given before it. Several files apply in turn, the later winning key by key.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            helpRequested = true;
            error = serviceUsage();
            return false;
        }
        if (args[i] == "--config") {
            if (i + 1 >= args.size()) {
                error = "--config needs a file name";
                return false;
            }
            if (!applyFile(args[i + 1], config, error)) return false;
        }
    }
    // Placed between the two passes, so a password in the environment replaces the file's, even
    // when the variable is set but empty.
    if (const char* password = std::getenv("QUORVEL_SYNC_SMTP_PASSWORD")) config.smtpPassword = password;

    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--config") {
            // Skips the file name. The first pass has refused a --config without one, so i stays
            // within args.
            ++i;
            continue;
        }
        const Option* match = nullptr;
        for (const Option& option : options())
            if (option.flag != nullptr && args[i] == option.flag) match = &option;
        if (match == nullptr) {
            error = "unknown option " + args[i] + "\n" + serviceUsage();
            return false;
        }
        if (i + 1 >= args.size()) {
            error = std::string(match->flag) + " needs a value";
            return false;
        }
        // Moves i onto the value, so that the loop's own step reaches the next flag. A flag given
        // twice keeps its last value.
        const std::string& value = args[++i];
        if (match->text != nullptr) {
            config.*match->text = value;
            continue;
        }
        int64_t number = 0;
        if (!parseInteger(value, number)) {
            error = std::string(match->flag) + " needs an integer (got \"" + value + "\")";
            return false;
        }
        if (!setNumber(config, *match, number, match->flag, error)) return false;
    }
    // Only the merged result is checked, so a file may be incomplete as long as the flags supply
    // the rest, e.g. the certificate in one and the key in the other.
    return validateServiceConfig(config, error);
}

}  // namespace quorvel::sync
