/*
 * Runs track analyses on worker threads and hands the outcomes to the message thread. A job joins
 * `jobs`, which no worker touches, and `waiting`, from which a worker takes the oldest, decodes
 * the file, has the engine measure it and moves the job to `ended`. The async update then empties
 * `ended` and calls back. The mutex covers both shared lists and `stopping`; cancellation and
 * progress cross threads as atomics in the job.
 */
#include "analysis/BackgroundAnalysis.h"

#include <algorithm>

#include "kelvo/kelvo.h"

namespace quorvel {

namespace {

// A record with every section and mix point of a long track fits with room
// to spare; a larger one is refused by the engine with its size.
constexpr int kRecordBytes = 1 << 20;

juce::String engineReason() {
    char reason[1024];
    return kelvo_analysis_error(reason, sizeof reason) >= 0 ? juce::String::fromUTF8(reason)
                                                            : juce::String("the engine gave no reason");
}

}  // namespace

int BackgroundAnalysis::defaultWorkers() {
    // An unknown core count is reported as 0, which becomes -1 here and is raised to 1; eight
    // cores give 7 workers.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
}

BackgroundAnalysis::BackgroundAnalysis(DecodeFile decode_, int workerCount) : decode(std::move(decode_)) {
    for (int i = 0; i < std::max(1, workerCount); ++i) workers.emplace_back([this] { work(); });
}

BackgroundAnalysis::~BackgroundAnalysis() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        // Running jobs must see the flag too, or the joins below would wait for whole analyses.
        for (const auto& job : jobs) job->cancelled = true;
    }
    wake.notify_all();
    for (std::thread& worker : workers) worker.join();
    cancelPendingUpdate();
}

void BackgroundAnalysis::analyse(const std::string& id, const juce::File& file, const std::string& baseJson) {
    if (contains(id)) return;
    auto job = std::make_shared<Job>();
    job->id = id;
    job->file = file;
    job->baseJson = baseJson;
    jobs.push_back(job);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        waiting.push_back(job);
    }
    wake.notify_one();
}

void BackgroundAnalysis::cancel(const std::string& id) {
    const auto job = find(id);
    if (job == nullptr) return;
    // A job still waiting is taken off the list below; one already with a worker is not there, and
    // only this flag stops it.
    job->cancelled = true;
    jobs.erase(std::find(jobs.begin(), jobs.end(), job));
    const std::lock_guard<std::mutex> lock(mutex);
    waiting.erase(std::remove(waiting.begin(), waiting.end(), job), waiting.end());
}

bool BackgroundAnalysis::contains(const std::string& id) const { return find(id) != nullptr; }

std::vector<std::string> BackgroundAnalysis::ids() const {
    std::vector<std::string> out;
    for (const auto& job : jobs) out.push_back(job->id);
    return out;
}

double BackgroundAnalysis::progressOf(const std::string& id) const {
    const auto job = find(id);
    return job != nullptr ? job->progress.load() : -1.0;
}

std::shared_ptr<BackgroundAnalysis::Job> BackgroundAnalysis::find(const std::string& id) const {
    for (const auto& job : jobs)
        if (job->id == id) return job;
    return nullptr;
}

void BackgroundAnalysis::work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !waiting.empty(); });
        if (stopping) return;
        const std::shared_ptr<Job> job = waiting.front();
        waiting.erase(waiting.begin());
        // Decoding and measuring run unlocked, so other workers can take jobs and the message
        // thread can queue or cancel meanwhile.
        lock.unlock();
        run(*job);
        lock.lock();
        if (stopping) return;
        ended.push_back(job);
        triggerAsyncUpdate();
    }
}

// The decoded audio lives only for the analysis: a worker holds one track's
// audio at a time.
void BackgroundAnalysis::run(Job& job) {
    std::vector<float> stereo;
    if (!decode(job.file, stereo, job.error)) return;
    if (job.cancelled) return;
    // Two floats make a frame, so 10 floats are 5 frames; the bound keeps the count within an int.
    const int frames = static_cast<int>(std::min<size_t>(stereo.size() / 2, 2147483647u));
    std::vector<char> record(kRecordBytes);
    auto progress = [](double fraction, void* user) {
        Job& job = *static_cast<Job*>(user);
        job.progress = fraction;
        job.engineCancel = job.cancelled ? 1 : 0;
    };
    const int length = kelvo_analyse_audio(stereo.data(), frames, job.baseJson.c_str(), record.data(),
                                           static_cast<int>(record.size()), progress, &job, &job.engineCancel);
    if (length < 0) {
        job.error = job.file.getFileName() + ": " + engineReason();
        return;
    }
    job.recordJson.assign(record.data(), static_cast<size_t>(length));
    job.ok = true;
}

void BackgroundAnalysis::handleAsyncUpdate() {
    std::vector<std::shared_ptr<Job>> taken;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Swapping lets the callbacks run without the mutex, which analyse and cancel lock
        // themselves; holding it would deadlock a callback that queues a track.
        taken.swap(ended);
    }
    for (const auto& job : taken) {
        // A cancelled job left `jobs` when it was cancelled: nothing of it is told.
        const auto at = std::find(jobs.begin(), jobs.end(), job);
        if (at == jobs.end()) continue;
        // Out of `jobs` before its callback, so a callback may queue the same id again and isBusy
        // no longer counts this job.
        jobs.erase(at);
        if (job->ok) {
            if (onAnalysed) onAnalysed(job->id, job->recordJson);
        } else if (onFailed) {
            onFailed(job->id, job->error);
        }
    }
}

}  // namespace quorvel
