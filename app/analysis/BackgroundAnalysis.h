#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/DecodeFile.h"

namespace quorvel {

// Measures tracks without holding up the window or the mix: workers decode
// each file and have the engine analyse it; they touch nothing of the window
// or the audio device, and their results reach the message thread through
// the callbacks, in the order the analyses end. Tracks are known by their id.
class BackgroundAnalysis : private juce::AsyncUpdater {
public:
    // Message thread: the record as library-file text, or why there is none.
    std::function<void(const std::string& id, const std::string& recordJson)> onAnalysed;
    std::function<void(const std::string& id, const juce::String& error)> onFailed;

    // One core stays free for the window and the mix.
    static int defaultWorkers();

    // `decode` runs on the workers.
    BackgroundAnalysis(DecodeFile decode, int workers = defaultWorkers());
    // Cancels every analysis and waits for the workers; nothing is reported after.
    ~BackgroundAnalysis() override;
    BackgroundAnalysis(const BackgroundAnalysis&) = delete;
    BackgroundAnalysis& operator=(const BackgroundAnalysis&) = delete;

    // Message thread, as are all below. Queues `file`, starting from the
    // record `baseJson`; ignored while `id` is queued or analysed already.
    void analyse(const std::string& id, const juce::File& file, const std::string& baseJson);
    // Drops a queued analysis or stops a running one; nothing is reported of it.
    void cancel(const std::string& id);
    bool contains(const std::string& id) const;
    // The ids queued or analysed, in the order they were asked for.
    std::vector<std::string> ids() const;
    // The share done (0 while waiting), or -1 for an id not here.
    double progressOf(const std::string& id) const;
    bool isBusy() const { return !jobs.empty(); }

private:
    struct Job {
        std::string id;
        juce::File file;
        std::string baseJson;
        bool started = false;  // guarded by mutex
        std::atomic<bool> cancelled{false};
        // The engine's stop flag: the worker running the job copies
        // `cancelled` into it in the progress callback, on the thread that
        // the engine reads it on.
        int engineCancel = 0;
        std::atomic<double> progress{0.0};
        // Set by the worker when it ends.
        bool ok = false;
        std::string recordJson;
        juce::String error;
    };

    void work();
    void run(Job& job);
    void handleAsyncUpdate() override;
    std::shared_ptr<Job> find(const std::string& id) const;

    DecodeFile decode;
    // The message thread's view: what it asked for and has not heard back.
    std::vector<std::shared_ptr<Job>> jobs;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::shared_ptr<Job>> waiting;  // guarded by mutex
    std::vector<std::shared_ptr<Job>> ended;    // guarded by mutex
    bool stopping = false;                      // guarded by mutex
    std::vector<std::thread> workers;
};

}  // namespace quorvel
