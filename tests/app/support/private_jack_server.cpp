#include "app/support/private_jack_server.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

namespace quorvel::test {

PrivateJackServer::PrivateJackServer(const std::string& tag, int rate, int period, Clients clients)
    : serverName("quorvel-" + tag + "-" + std::to_string(getpid())) {
    std::vector<std::string> args = {"jackd"};
    // A synchronous server drops a client that keeps a cycle waiting past
    // the timeout: five seconds rather than half of one, as on a machine
    // shared with other work the test's clients are sometimes late.
    if (clients == Clients::synchronous) args.insert(args.end(), {"-S", "-t", "5000"});
    args.insert(args.end(), {"-n", serverName, "--no-realtime", "-d", "dummy", "-r", std::to_string(rate), "-p",
                             std::to_string(period)});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Spawned rather than forked: the test process has threads of its own.
    // Its chatter is of no use to the test.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, "jackd", &quiet, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&quiet);

    for (int attempt = 0; attempt < 100 && pid > 0 && !answered; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;  // it gave up; nothing is left to stop
            break;
        }
        jack_status_t status{};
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
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace quorvel::test
