#pragma once

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "catalogue/Catalogue.h"

namespace quorvel {

// Imports what the user chose or dropped without holding up the window: a
// worker lists the audio files of dropped folders and reads each file's
// header; the callbacks run on the message thread, in the order of the
// files, where the catalogue may change.
class BackgroundImport : private juce::AsyncUpdater {
public:
    // Reads one file on the worker; false with the reason the user sees.
    using Probe = std::function<bool(const juce::File&, Catalogue::ProbedFile&, juce::String&)>;

    std::function<void(const juce::File& file, int done, int total)> onStarted;  // `done` files before it
    std::function<void(const Catalogue::ProbedFile&)> onProbed;
    std::function<void(const juce::File& file, const juce::String& error)> onFailed;
    // Everything asked for so far is done.
    std::function<void()> onFinished;

    explicit BackgroundImport(Probe probe);
    // Waits for the file being read; nothing is reported after.
    ~BackgroundImport() override;
    BackgroundImport(const BackgroundImport&) = delete;
    BackgroundImport& operator=(const BackgroundImport&) = delete;

    // Files and folders, queued behind what is already being imported.
    void add(const juce::StringArray& paths);
    // From an add until its onFinished has run.
    bool isBusy() const { return requestsServed < requestsAdded; }

private:
    struct Event {
        enum Kind { Started, Probed, Failed, Finished } kind;
        Catalogue::ProbedFile probed;
        juce::String error;
        int done = 0;
        int total = 0;
    };

    void work();
    void post(Event event);
    void handleAsyncUpdate() override;

    Probe probe;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<juce::StringArray> requests;
    std::vector<Event> events;
    bool stopping = false;
    int requestsAdded = 0;  // message thread only, as is requestsServed
    int requestsServed = 0;
    std::thread worker;
};

}  // namespace quorvel
