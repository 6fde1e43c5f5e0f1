#pragma once

#include <condition_variable>
#include <mutex>

namespace quorvel::sync {

// At most `atOnce` holders at a time of something large (an Argon2 run, a
// big body's parse); the others wait their turn. Thread-safe.
class Turns {
public:
    explicit Turns(int atOnce) : atOnce(atOnce) {}

    // Waits for a turn and holds it until destroyed.
    class Turn {
    public:
        explicit Turn(Turns& turns) : turns(turns) { turns.enter(); }
        ~Turn() { turns.leave(); }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        Turns& turns;
    };

private:
    void enter() {
        std::unique_lock<std::mutex> lock(mutex);
        freed.wait(lock, [this] { return running < atOnce; });
        ++running;
    }
    void leave() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            --running;
        }
        freed.notify_one();
    }

    const int atOnce;
    std::mutex mutex;
    std::condition_variable freed;
    int running = 0;
};

}  // namespace quorvel::sync
