/*
 * Measures the bands of audio files on one background thread and hands them to the message thread.
 * bandsOf looks in memory, then among the failures, then in the cache folder, and last queues the
 * file. work takes queued files one at a time, decodes, measures and saves them, and puts each
 * result on `ended`; handleAsyncUpdate moves the results into `kept` or `failed` and calls back.
 * Those two need no lock, as only the message thread touches them.
 */
#include "waveform/BandStore.h"

#include <algorithm>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "kelvo/engine_rate.h"

namespace quorvel {

namespace {

// The two decks' tracks and a few recently shown: enough that paging between
// them reads no file twice.
constexpr size_t kKeptInMemory = 8;

}  // namespace

BandStore::BandStore(DecodeFile decodeFile, juce::File folder)
    : decode(std::move(decodeFile)), cacheFolder(std::move(folder)) {
    // Started in the body, when the mutex, the queue and the other members that work uses exist.
    worker = std::thread([this] { work(); });
}

BandStore::~BandStore() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        waiting.clear();
    }
    wake.notify_all();
    worker.join();
    // Only after the join, since the worker may trigger an update until it ends.
    cancelPendingUpdate();
}

std::shared_ptr<const TrackBands> BandStore::bandsOf(const juce::File& file) {
    if (file == juce::File()) return nullptr;
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if (it->first == file) return it->second;
    if (failed.count(file.getFullPathName()) > 0) return nullptr;

    auto read = std::make_shared<TrackBands>();
    if (juce::String error; loadBands(bandsFileFor(cacheFolder, file), *read, error)) {
        keep(file, read);
        return read;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (measuring == file || std::find(waiting.begin(), waiting.end(), file) != waiting.end()) return nullptr;
        waiting.push_back(file);
    }
    wake.notify_one();
    return nullptr;
}

bool BandStore::isMeasuring(const juce::File& file) const {
    const std::lock_guard<std::mutex> lock(mutex);
    return measuring == file || std::find(waiting.begin(), waiting.end(), file) != waiting.end();
}

int BandStore::decodings() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return decoded;
}

void BandStore::keep(const juce::File& file, std::shared_ptr<const TrackBands> bands) {
    // Removing an older entry first avoids duplicates and puts the file at the newest end. A hit
    // in bandsOf does not move an entry, so the one kept longest ago goes first.
    kept.erase(std::remove_if(kept.begin(), kept.end(), [&file](const auto& k) { return k.first == file; }),
               kept.end());
    kept.emplace_back(file, std::move(bands));
    while (kept.size() > kKeptInMemory) kept.pop_front();
}

void BandStore::work() {
#if defined(__linux__)
    // A picture can wait; the mix's feeder and the window cannot: this
    // thread alone yields to them.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
#endif
    for (;;) {
        juce::File file;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stopping || !waiting.empty(); });
            if (stopping) return;
            file = waiting.front();
            waiting.pop_front();
            // Set under the same lock as the pop, so bandsOf finds the file either waiting or
            // being measured and does not queue it twice.
            measuring = file;
        }
        Result result{file, nullptr};
        std::vector<float> stereo;
        juce::String error;
        const bool read = decode(file, stereo, error);
        if (read) {
            auto bands =
                std::make_shared<TrackBands>(measureBands(stereo.data(), stereo.size() / 2, kelvo::kEngineRate));
            stereo = {};
            // Unsaved, the picture still shows in this run.
            if (!saveBands(*bands, bandsFileFor(cacheFolder, file), error))
                juce::Logger::writeToLog("waveform not kept: " + error);
            result.bands = std::move(bands);
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            measuring = juce::File();
            // Failed decodes count too.
            ++decoded;
            ended.push_back(std::move(result));
        }
        // Several triggers may merge into one callback, which is why results wait in a queue.
        triggerAsyncUpdate();
    }
}

void BandStore::handleAsyncUpdate() {
    std::deque<Result> done;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Taken out in one swap so that the callbacks run unlocked: a listener calling bandsOf or
        // isMeasuring locks this mutex again.
        done.swap(ended);
    }
    for (Result& r : done) {
        if (r.bands == nullptr) {
            failed.insert(r.file.getFullPathName());
            if (onUnmeasurable) onUnmeasurable(r.file);
            continue;
        }
        // Kept before the callback, so bandsOf called from onReady finds the bands in memory.
        keep(r.file, r.bands);
        if (onReady) onReady(r.file);
    }
}

}  // namespace quorvel
