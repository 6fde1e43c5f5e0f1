/*
 * Moves keyring calls to a background thread and brings their results back. Each public call wraps
 * a store operation in a function and enqueues it; drain pops the jobs one at a time, runs them
 * and posts each outcome to the message thread. The job list is shared under a mutex, while
 * pending is touched on the message thread only and needs no lock.
 */
#include "sync/CredentialQueue.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "sync/CredentialStore.h"

namespace quorvel {

// Shared by the queue and its worker thread, which may outlive the queue
// while a call waits for the keyring.
struct CredentialQueue::Worker {
    explicit Worker(const juce::File& settingsFile) : store(settingsFile) {}

    struct Job {
        std::function<Outcome()> call;
        Done done;
    };

    // Runs the jobs in order until none is left; a later enqueue starts a new thread.
    static void drain(std::shared_ptr<Worker> worker, std::shared_ptr<CredentialQueue*> owner) {
        for (;;) {
            Job job;
            {
                const std::lock_guard<std::mutex> lock(worker->mutex);
                if (worker->jobs.empty()) {
                    // Cleared under the same lock that found the deque empty: an enqueue comes
                    // either before, and its job is seen here, or after, and starts a new thread.
                    // Otherwise a job could be left with no thread to run it.
                    worker->running = false;
                    return;
                }
                job = std::move(worker->jobs.front());
                worker->jobs.pop_front();
            }
            // Runs without the lock, so enqueue does not hold up the message thread during a
            // keyring prompt.
            Outcome outcome = job.call();
            juce::MessageManager::callAsync([outcome = std::move(outcome), done = std::move(job.done), owner] {
                CredentialQueue* queue = *owner;
                if (queue == nullptr) return;
                // Counted down before done runs, so the callback no longer sees its own call in
                // isBusy(); the queue is not touched after done.
                --queue->pending;
                if (done) done(outcome);
            });
        }
    }

    const CredentialStore store;
    std::mutex mutex;
    std::deque<Job> jobs;
    bool running = false;  // a thread is draining the jobs
};

CredentialQueue::CredentialQueue(const juce::File& settingsFile)
    : worker(std::make_shared<Worker>(settingsFile)), self(std::make_shared<CredentialQueue*>(this)) {}

CredentialQueue::~CredentialQueue() { *self = nullptr; }

void CredentialQueue::save(const std::string& name, const std::string& secret, Done done) {
    // The raw store pointer stays valid because drain holds a shared_ptr to the Worker that
    // contains it.
    enqueue(
        [store = &worker->store, name, secret] {
            Outcome outcome;
            outcome.ok = store->save(name, secret, outcome.error);
            return outcome;
        },
        std::move(done));
}

void CredentialQueue::load(const std::string& name, Done done) {
    enqueue(
        [store = &worker->store, name] {
            Outcome outcome;
            outcome.ok = store->load(name, outcome.secret, outcome.error);
            return outcome;
        },
        std::move(done));
}

void CredentialQueue::remove(const std::string& name, Done done) {
    enqueue(
        [store = &worker->store, name] {
            Outcome outcome;
            outcome.ok = store->remove(name, outcome.error);
            return outcome;
        },
        std::move(done));
}

void CredentialQueue::enqueue(std::function<Outcome()> call, Done done) {
    ++pending;
    const std::lock_guard<std::mutex> lock(worker->mutex);
    worker->jobs.push_back({std::move(call), std::move(done)});
    if (worker->running) return;
    worker->running = true;
    // Detached, so destroying the queue does not wait for an unanswered prompt.
    std::thread(&Worker::drain, worker, self).detach();
}

}  // namespace quorvel
