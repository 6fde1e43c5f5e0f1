#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {

// The decoded audio of the tracks the mix needs soon, and of no others: a
// library can name far more tracks than memory holds. A worker thread decodes
// the wanted tracks ahead, soonest first; audio no longer wanted is dropped
// here (whoever still reads it keeps its own reference until done).
class AudioKeeper {
public:
    // Interleaved stereo at the engine's rate.
    using Audio = std::shared_ptr<const std::vector<float>>;
    // Decodes the file of a track id; false when it cannot.
    using Decoder = std::function<bool(const std::string& id, std::vector<float>& samples)>;
    // On the worker thread, once a wanted track is decoded; null audio when
    // it could not be.
    using Ready = std::function<void(const std::string& id, const Audio& audio)>;

    AudioKeeper(Decoder decoder, Ready ready);
    // Waits for a decoding under way; the ready function is not called again.
    ~AudioKeeper();
    AudioKeeper(const AudioKeeper&) = delete;
    AudioKeeper& operator=(const AudioKeeper&) = delete;

    // The tracks wanted, soonest first: the others' audio is dropped, and the
    // ones without audio are decoded in this order. A track that could not be
    // decoded is tried again only after it was not wanted for a while.
    void want(const std::vector<std::string>& ids);
    // Null when not decoded (yet).
    Audio audioOf(const std::string& id) const;
    bool failed(const std::string& id) const;
    std::vector<std::string> heldIds() const;
    // Decodings done since the keeper was made, for one track id.
    int decodings(const std::string& id) const;
    // The track being decoded now; empty when the worker waits.
    std::string decodingNow() const;

private:
    void work();
    // Caller holds mutex: the first wanted track that is neither held nor
    // known to fail, or empty.
    std::string nextToDecode() const;

    Decoder decoder;
    Ready ready;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::string> wanted;
    std::map<std::string, Audio> held;
    std::set<std::string> failures;
    std::map<std::string, int> decodeCounts;
    std::string decoding;
    bool stopping = false;
    std::thread worker;
};

}  // namespace quorvel
