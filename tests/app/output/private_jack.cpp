/*
 * Runs jackd as a forked child process, and treats it as up once a throwaway client can connect to
 * it by name.
 */
#include "app/output/private_jack.h"

#include <jack/jack.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace quorvel::test {

PrivateJackServer::PrivateJackServer(const std::string& tag, int rate, int period)
    : serverName("quorvel-" + tag + "-" + std::to_string(getpid())) {
    const std::string rateText = std::to_string(rate), periodText = std::to_string(period);
    pid = fork();
    if (pid == 0) {
        // Its chatter is of no use to the test.
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execlp("jackd", "jackd", "-n", serverName.c_str(), "--no-realtime", "-d", "dummy", "-r", rateText.c_str(), "-p",
               periodText.c_str(), static_cast<char*>(nullptr));
        // Reached only if exec failed; _exit ends the child without running the test program's
        // exit handlers a second time.
        _exit(127);
    }
    if (pid < 0) return;
    // Up to 50 tries 100 ms apart, so about 5 s of sleeping before giving up with answered still
    // false.
    for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        jack_status_t status{};
        // JackNoStartServer keeps the probe from launching a server itself and so counting that
        // one as the answer.
        if (jack_client_t* probe =
                jack_client_open("quorvel-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                 &status, serverName.c_str())) {
            jack_client_close(probe);
            answered = true;
        }
    }
}

PrivateJackServer::~PrivateJackServer() { stop(); }

void PrivateJackServer::stop() {
    // Covers a failed fork and a repeated stop, as the destructor calls it too; kill with -1 would
    // signal every process it may.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

}  // namespace quorvel::test
