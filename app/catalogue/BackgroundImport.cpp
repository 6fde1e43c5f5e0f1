/*
 * Imports requested paths on one worker thread and reports each step on the message thread. A call
 * to add queues a request; the worker expands it to files, probes them one by one and posts
 * events, which the async update delivers in order. The mutex covers `requests`, `events` and
 * `stopping`; the rest of the worker's state is local to its loop.
 */
#include "catalogue/BackgroundImport.h"

#include "catalogue/AudioFileList.h"

namespace quorvel {

BackgroundImport::BackgroundImport(Probe probe_) : probe(std::move(probe_)) {
    worker = std::thread([this] { work(); });
}

BackgroundImport::~BackgroundImport() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    worker.join();
    cancelPendingUpdate();
}

void BackgroundImport::add(const juce::StringArray& paths) {
    ++requestsAdded;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(paths);
    }
    wake.notify_all();
}

void BackgroundImport::post(Event event) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(event));
    }
    triggerAsyncUpdate();
}

void BackgroundImport::work() {
    // Counted over everything queued since the worker was last idle, so the
    // progress runs once from 0 to the end however the files came.
    int done = 0;
    int total = 0;
    int served = 0;
    std::vector<juce::File> files;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [&] { return stopping || !requests.empty() || !files.empty(); });
        if (stopping) return;
        std::vector<juce::StringArray> taken;
        taken.swap(requests);
        served += static_cast<int>(taken.size());
        lock.unlock();
        // Folders are walked unlocked, so add does not block the message thread meanwhile.
        for (const juce::StringArray& paths : taken)
            for (const juce::File& f : audioFilesAmong(paths)) files.push_back(f);
        // With 1 of 3 files done and 2 more dropped, this is 1 + 4 = 5.
        total = done + static_cast<int>(files.size());

        if (!files.empty()) {
            const juce::File file = files.front();
            // One file a turn, so that new requests and `stopping` are noticed between files.
            files.erase(files.begin());
            post({Event::Started, {file}, {}, done, total});
            Catalogue::ProbedFile probed;
            juce::String error;
            if (probe(file, probed, error))
                post({Event::Probed, probed, {}, done + 1, total});
            else
                post({Event::Failed, {file}, error, done + 1, total});
            ++done;
        }
        lock.lock();
        if (files.empty() && requests.empty()) {
            // Pushed directly because post would lock the held mutex again; testing and pushing
            // under one lock keeps a new add out of this finish. A request without audio files
            // ends here too.
            events.push_back({Event::Finished, {}, {}, 0, served});
            done = total = served = 0;
            triggerAsyncUpdate();
        }
    }
}

void BackgroundImport::handleAsyncUpdate() {
    std::vector<Event> taken;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        taken.swap(events);
    }
    for (const Event& e : taken) {
        switch (e.kind) {
            case Event::Started:
                if (onStarted) onStarted(e.probed.file, e.done, e.total);
                break;
            case Event::Probed:
                if (onProbed) onProbed(e.probed);
                break;
            case Event::Failed:
                if (onFailed) onFailed(e.probed.file, e.error);
                break;
            case Event::Finished:
                // After two adds, a finish covering one leaves 1 < 2, so isBusy stays true.
                requestsServed += e.total;  // the requests this finish covers
                if (onFinished) onFinished();
                break;
        }
    }
}

}  // namespace quorvel
