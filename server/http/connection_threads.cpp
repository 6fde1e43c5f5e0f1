/*
 * Runs queued jobs on detached threads that share one mutex, which guards the queue, the counters
 * and the stop flag. The lock is released only while a job runs or a thread waits. Since nothing
 * can join the threads, shutdown waits for their count to reach zero.
 */
#include "http/connection_threads.h"

#include <chrono>
#include <thread>

namespace quorvel::sync {
namespace {

constexpr auto kSpareThreadIdle = std::chrono::seconds(30);

}  // namespace

ConnectionThreads::ConnectionThreads(size_t kept, size_t most) : kept(kept), most(most < kept ? kept : most) {
    std::lock_guard<std::mutex> lock(mutex);
    while (threads < kept) startThread();
}

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::startThread() {
    ++threads;
    std::thread(&ConnectionThreads::work, this).detach();
}

void ConnectionThreads::enqueue(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex);
    jobs.push_back(std::move(job));
    // Idle threads may already be owed to earlier jobs: with one idle and two jobs queued, 1 < 2
    // starts another thread, unless the limit is reached.
    if (idle < jobs.size() && threads < most) startThread();
    jobReady.notify_one();
}

void ConnectionThreads::work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (jobs.empty()) {
            if (stopping) break;
            ++idle;
            const bool woken = jobReady.wait_for(lock, kSpareThreadIdle, [this] { return !jobs.empty() || stopping; });
            --idle;
            if (!woken && threads > kept) break;
            continue;
        }
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
    if (--threads == 0) allEnded.notify_all();
}

void ConnectionThreads::shutdown() {
    std::unique_lock<std::mutex> lock(mutex);
    stopping = true;
    jobReady.notify_all();
    allEnded.wait(lock, [this] { return threads == 0; });
}

}  // namespace quorvel::sync
