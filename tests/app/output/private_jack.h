#pragma once

#include <sys/types.h>

#include <string>

namespace quorvel::test {

// A JACK server on the dummy driver (paced in real time like a sound card)
// that the test starts, and stops when it wants a server to go away: the
// scripts' servers stay up for the other tests.
class PrivateJackServer {
public:
    // Named after the process, so parallel runs never share one; `period`
    // frames per cycle. Waits until it answers; ready() says whether it did.
    PrivateJackServer(const std::string& tag, int rate, int period);
    ~PrivateJackServer();
    bool ready() const { return answered; }
    const std::string& name() const { return serverName; }
    // Ends the server (as when the user stops it) and waits for it to exit.
    void stop();

private:
    std::string serverName;
    pid_t pid = -1;
    bool answered = false;
};

}  // namespace quorvel::test
