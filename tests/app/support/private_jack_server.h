#pragma once

#include <sys/types.h>

#include <string>

namespace quorvel::test {

// A JACK server on the dummy driver (paced in real time like a sound card)
// that a test starts for itself: one it may stop, with a buffer of its own,
// or synchronous, while the scripts' servers stay up for the other tests.
// Made, stopped and ended on one thread; it sets no environment, so the
// test says which clients open on it.
class PrivateJackServer {
public:
    // In a synchronous server every client runs every cycle, or the cycle
    // waits for it: a listener there misses no frame another client played.
    enum class Clients { asynchronous, synchronous };

    // Named after the tag and the process, so parallel runs never share one;
    // `period` frames per cycle. Waits until it answers; ready() says
    // whether it did.
    PrivateJackServer(const std::string& tag, int rate, int period, Clients clients = Clients::asynchronous);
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
