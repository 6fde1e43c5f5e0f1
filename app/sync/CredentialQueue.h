#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

namespace quorvel {

// The credential store's calls, kept off the message thread: a locked
// keyring holds a call until the user answers its unlock prompt, and the
// window must keep drawing meanwhile. Calls run one at a time on a worker
// thread, in the order they were made, so a removal is never overtaken by a
// save made before it; each result comes back on the message thread, in the
// same order. Results arriving after the queue is gone are dropped (the
// calls still run to their end on the worker). Use from the message thread.
class CredentialQueue {
public:
    struct Outcome {
        bool ok = false;     // the store answered
        std::string secret;  // what a load found; empty when nothing is stored
        juce::String error;  // why the store did not answer
    };
    using Done = std::function<void(const Outcome&)>;  // may be empty

    explicit CredentialQueue(const juce::File& settingsFile);
    ~CredentialQueue();

    void save(const std::string& name, const std::string& secret, Done done);
    void load(const std::string& name, Done done);
    void remove(const std::string& name, Done done);
    // Calls made whose results have not come back yet.
    bool isBusy() const { return pending > 0; }

private:
    struct Worker;
    void enqueue(std::function<Outcome()> call, Done done);

    std::shared_ptr<Worker> worker;
    // Cleared by the destructor on the message thread, read there too.
    std::shared_ptr<CredentialQueue*> self;
    int pending = 0;

    JUCE_DECLARE_NON_COPYABLE(CredentialQueue)
};

}  // namespace quorvel
