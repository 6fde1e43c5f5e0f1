#pragma once

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "media/DecodeFile.h"
#include "waveform/TrackBands.h"

namespace quorvel {

// The decks' coloured waveforms: each track's bands are measured once, on a
// worker of their own that decodes the file, and kept in a small file in
// the cache folder; from then on they are read from there (a few kB of
// compressed bytes, read on the asking thread) and the audio is never
// decoded again for drawing, in this run or the next.
//
// Threads: the message thread calls everything; the worker decodes and
// measures, and its results reach the message thread through onReady.
class BandStore : private juce::AsyncUpdater {
public:
    // Message thread: the bands of `file` are ready (bandsOf gives them now).
    std::function<void(const juce::File& file)> onReady;
    // Message thread: `file` could not be decoded; it has no bands this run.
    std::function<void(const juce::File& file)> onUnmeasurable;

    // `decode` runs on the worker; `folder` holds the cache files.
    BandStore(DecodeFile decode, juce::File folder);
    // Waits for the track being measured, if any; nothing is reported after.
    ~BandStore() override;
    BandStore(const BandStore&) = delete;
    BandStore& operator=(const BandStore&) = delete;

    // The bands of `file` when known (in memory, or in its cache file);
    // otherwise null, and the file is queued to be measured (once: a file
    // that could not be decoded is not tried again in this run).
    std::shared_ptr<const TrackBands> bandsOf(const juce::File& file);
    // Queued or being measured.
    bool isMeasuring(const juce::File& file) const;
    // Decodes done since the store was made, for tests and benchmarks.
    int decodings() const;
    const juce::File& folder() const { return cacheFolder; }

private:
    struct Result {
        juce::File file;
        std::shared_ptr<const TrackBands> bands;  // null: could not be measured
    };

    void work();
    void handleAsyncUpdate() override;
    void keep(const juce::File& file, std::shared_ptr<const TrackBands> bands);

    DecodeFile decode;
    const juce::File cacheFolder;
    // Message thread: the few tracks the decks show, newest last.
    std::deque<std::pair<juce::File, std::shared_ptr<const TrackBands>>> kept;
    std::set<juce::String> failed;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<juce::File> waiting;  // guarded by mutex
    juce::File measuring;            // guarded by mutex
    std::deque<Result> ended;        // guarded by mutex
    int decoded = 0;                 // guarded by mutex
    bool stopping = false;           // guarded by mutex
    std::thread worker;
};

}  // namespace quorvel
