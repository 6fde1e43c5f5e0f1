// The real quorvel-sync process on a free loopback port, and the few calls
// every server test makes through cpp-httplib's client. The database is
// SQLite in a fresh folder, or the PostgreSQL server named by the
// QUORVEL_SYNC_TEST_POSTGRES connection string (scripts/with-postgres sets it).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/temp_folder.h"

namespace sync_test {

class SyncService {
public:
    // extraArgs go after the defaults (port 0, loopback, log and database in the folder).
    explicit SyncService(const std::vector<std::string>& extraArgs = {}, bool tls = false);
    ~SyncService();
    SyncService(const SyncService&) = delete;
    SyncService& operator=(const SyncService&) = delete;

    bool started() const { return port > 0; }
    // Why the start failed: the process's standard error.
    const std::string& startError() const { return error; }
    bool running();
    // SIGTERM, then the exit status.
    int stop();

    const std::string& url() const { return baseUrl; }  // e.g. "http://127.0.0.1:41234/api/"
    int listeningPort() const { return port; }
    std::string basePath() const { return baseUrl.substr(baseUrl.find('/', 8)); }  // "/api/"
    const std::string& folder() const { return temp.path(); }
    std::string logText() const;
    // The last code the log shows for this address in any case (no mail server set up), or "".
    std::string lastCodeFor(const std::string& email) const;
    // A client for this service; with TLS it trusts only the test's certificate.
    // Its requests come from sourceAddress, by default this service's own
    // clientAddress(), so one test can play several clients: all of
    // 127.0.0.0/8 is this machine.
    std::unique_ptr<httplib::Client> client(const std::string& sourceAddress = "") const;
    // A loopback address of this service's own, so the limits counted per
    // client address (kept in the shared PostgreSQL database, too) start
    // from zero for every test's service.
    const std::string& clientAddress() const { return source; }

    std::string certificate;  // set when started with tls

private:
    kelvo_test::TempFolder temp{"quorvel_sync_test"};
    pid_t pid = -1;
    int port = 0;
    std::string baseUrl;
    std::string source;
    std::string error;
};

struct Answer {
    int status = 0;       // 0: no answer arrived
    nlohmann::json body;  // discarded when the answer is not JSON
    std::string raw;
};

// One request; path is relative to the base URL ("auth/verify").
Answer call(const SyncService& service, const std::string& method, const std::string& path,
            const std::string& body = "", const std::string& token = "");
// The same sent from another loopback address ("127.0.0.2"); "" is the service's own.
Answer callFrom(const SyncService& service, const std::string& sourceAddress, const std::string& method,
                const std::string& path, const std::string& body = "", const std::string& token = "",
                const httplib::Headers& extraHeaders = {});

// An address no earlier test (or run against the same database) has used.
std::string freshEmail(const std::string& name);
// The same for a client: a random 127.x.y.z other than 127.0.0.*.
std::string freshLoopbackAddress();

// Asks for a code, reads it from the log and signs in; the answer of the verify.
Answer signInByCode(const SyncService& service, const std::string& email, const std::string& nickname = "");

// The JSON text of a {"email": ...} style object from pairs of strings.
std::string jsonObject(const std::vector<std::pair<std::string, std::string>>& members);

// A library body as the application pushes it: `tracks` tracks with every
// member, titles of about titleBytes bytes.
std::string libraryBody(int tracks, size_t titleBytes = 24);

struct ExitResult {
    int status = -1;
    std::string out;
    std::string err;
};
// Runs quorvel-sync with exactly these arguments until it exits (it must not start).
ExitResult runToExit(const std::vector<std::string>& args);

}  // namespace sync_test
