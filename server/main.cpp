// quorvel-sync: the account and cloud-sync service the application talks to.
// Prints "quorvel-sync listening on <base URL>" once it accepts requests and
// stops cleanly on SIGINT or SIGTERM.
#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "auth/accounts.h"
#include "auth/secrets.h"
#include "auth/stored_email_forms.h"
#include "clock.h"
#include "config/service_config.h"
#include "documents/documents.h"
#include "http/listener.h"
#include "http/routes.h"
#include "limits/memory_attempt_counter.h"
#include "limits/stored_attempt_counter.h"
#include "log/service_log.h"
#include "mail/mailer.h"
#include "storage/open_backend.h"
#include "storage/store.h"

using namespace quorvel::sync;

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "quorvel-sync: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The database holds hashes and the log may hold codes: files the
    // service makes are for its own user only.
    umask(077);
    ServiceConfig config;
    bool helpRequested = false;
    std::string error;
    if (!loadServiceConfig(std::vector<std::string>(argv + 1, argv + argc), config, helpRequested, error)) {
        if (helpRequested) {
            std::fputs(error.c_str(), stdout);
            return 0;
        }
        return fail(error);
    }

    // Signals are taken by one waiting thread, so the server is stopped from
    // ordinary code rather than from a signal handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // Every open connection holds a descriptor; the usual soft limit of 1,024
    // would end accepting long before --max-connections does.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    ServiceLog log;
    if (!log.open(config.logFile, error) || !initialiseSecrets(error)) return fail(error);
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("libcurl could not be initialised");

    std::unique_ptr<SqlBackend> backend = openBackend(config, error);
    if (!backend) return fail(error);
    Store store(std::move(backend));
    if (!store.createSchema(error)) return fail("cannot create the database tables: " + error);
    const int64_t windowMs = config.rateWindowSeconds * 1000;
    if (!store.purgeExpired(wallClockMs(), error) || !store.forgetAttemptsBefore(wallClockMs() - windowMs, error))
        return fail("cannot tidy the database: " + error);
    if (!normaliseStoredEmails(store, log, error)) return fail("cannot read the accounts: " + error);

    // Several processes can share one PostgreSQL database, so there the
    // counts live in it; a SQLite file has one process, which counts in memory.
    std::unique_ptr<AttemptCounter> attempts;
    if (config.storage == "postgres")
        attempts = std::make_unique<StoredAttemptCounter>(store, windowMs);
    else
        attempts = std::make_unique<MemoryAttemptCounter>(windowMs);
    SignInLimits limits(config, *attempts);
    CodeMailer mailer(config, log);
    Accounts accounts(config, store, mailer, log, limits);
    Documents documents(store, log);

    std::unique_ptr<httplib::Server> server = createServer(config, error);
    if (!server) return fail(error);
    installRoutes(*server, config, accounts, documents, log);
    int port = 0;
    if (!bindServer(*server, config, port, error)) return fail(error);

    const std::string url = baseUrl(config, port);
    log.write("listening on " + url + " with " + config.storage + " storage" +
              (config.smtpUrl.empty() ? ", codes written to this log" : ", codes mailed through " + config.smtpUrl));
    std::printf("quorvel-sync listening on %s\n", url.c_str());
    std::fflush(stdout);

    std::atomic<bool> listening{true};
    std::thread stopper([&server, &stopSignals, &log, &listening] {
        int received = 0;
        sigwait(&stopSignals, &received);
        if (!listening) return;
        log.write("stopping");
        // A signal may come before the server has begun to accept, when
        // stop() would do nothing yet.
        while (listening && !server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        server->stop();
    });
    bool listened = server->listen_after_bind();
    // When listening ended on its own, wake the waiting thread so it can end too.
    listening = false;
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    curl_global_cleanup();
    return listened ? 0 : fail("the server stopped with an error");
}
