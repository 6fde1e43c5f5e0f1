#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include <httplib.h>

namespace quorvel::sync {

// cpp-httplib's queue of accepted connections, served by a pool that grows:
// `kept` threads always wait, and while every thread is busy (a slow client
// holds one until its time limits end it) another is started, up to `most`.
// Threads beyond `kept` end after a while without work. Connections beyond
// `most` wait their turn.
class ConnectionThreads : public httplib::TaskQueue {
public:
    ConnectionThreads(size_t kept, size_t most);
    ~ConnectionThreads() override;

    void enqueue(std::function<void()> job) override;
    // Serves what is queued, then waits for every thread to end.
    void shutdown() override;

private:
    void startThread();  // with the lock held
    void work();

    const size_t kept;
    const size_t most;
    std::mutex mutex;
    std::condition_variable jobReady;
    std::condition_variable allEnded;
    std::deque<std::function<void()>> jobs;
    size_t threads = 0;
    size_t idle = 0;
    bool stopping = false;
};

}  // namespace quorvel::sync
