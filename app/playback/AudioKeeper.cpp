/*
 * Decodes the wanted tracks one at a time on a background thread and keeps their samples for as
 * long as they stay wanted. A new list drops what it no longer names and wakes the worker, which
 * takes the first id neither held nor failed, decodes it and reports the outcome through a
 * callback. One mutex guards the shared state, but is released during decoding and the callback.
 */
#include "playback/AudioKeeper.h"

#include <algorithm>

namespace quorvel {

// The thread may use the other members at once, so they must be declared before `worker`.
AudioKeeper::AudioKeeper(Decoder decoder_, Ready ready_)
    : decoder(std::move(decoder_)), ready(std::move(ready_)), worker([this] { work(); }) {}

AudioKeeper::~AudioKeeper() {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    // Waits for a decoding in progress to finish; its result is then dropped.
    worker.join();
}

void AudioKeeper::want(const std::vector<std::string>& ids) {
    {
        const std::lock_guard<std::mutex> lock(mutex);
        wanted = ids;
        const auto isWanted = [this](const std::string& id) {
            return std::find(wanted.begin(), wanted.end(), id) != wanted.end();
        };
        // Only the keeper's reference goes; audio already handed out lives on with its holder.
        for (auto it = held.begin(); it != held.end();) it = isWanted(it->first) ? std::next(it) : held.erase(it);
        // A file that failed may be back (a drive mounted again) once the mix
        // comes round to it another time.
        for (auto it = failures.begin(); it != failures.end();) it = isWanted(*it) ? std::next(it) : failures.erase(it);
    }
    wake.notify_all();
}

AudioKeeper::Audio AudioKeeper::audioOf(const std::string& id) const {
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = held.find(id);
    return found == held.end() ? nullptr : found->second;
}

bool AudioKeeper::failed(const std::string& id) const {
    const std::lock_guard<std::mutex> lock(mutex);
    return failures.count(id) > 0;
}

std::vector<std::string> AudioKeeper::heldIds() const {
    const std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> ids;
    for (const auto& entry : held) ids.push_back(entry.first);
    return ids;
}

int AudioKeeper::decodings(const std::string& id) const {
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = decodeCounts.find(id);
    return found == decodeCounts.end() ? 0 : found->second;
}

std::string AudioKeeper::decodingNow() const {
    const std::lock_guard<std::mutex> lock(mutex);
    return decoding;
}

// Call with the mutex held. Earlier ids in `wanted` come first; an empty result means there is
// nothing to do.
std::string AudioKeeper::nextToDecode() const {
    for (const std::string& id : wanted)
        if (held.count(id) == 0 && failures.count(id) == 0) return id;
    return {};
}

void AudioKeeper::work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !nextToDecode().empty(); });
        if (stopping) return;
        const std::string id = nextToDecode();
        decoding = id;
        lock.unlock();
        // Seconds of work per track: nothing waits on the keeper meanwhile.
        auto samples = std::make_shared<std::vector<float>>();
        const bool ok = decoder(id, *samples);
        lock.lock();
        decoding.clear();
        ++decodeCounts[id];
        if (stopping) return;
        // The list may have changed while the lock was released; an unwanted result is dropped
        // without calling `ready`.
        const bool stillWanted = std::find(wanted.begin(), wanted.end(), id) != wanted.end();
        if (!stillWanted) continue;
        Audio audio = ok ? Audio(std::move(samples)) : nullptr;
        if (audio)
            held[id] = audio;
        else
            failures.insert(id);
        // Unlocked, so that `ready`, running on this thread, can call back into the keeper. It
        // gets null for a failure.
        lock.unlock();
        ready(id, audio);
        lock.lock();
    }
}

}  // namespace quorvel
