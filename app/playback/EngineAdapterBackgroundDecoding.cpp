// Start-up decoding on a worker thread: the window is there at once, and the
// catalogue and the player take the audio in on the message thread.
#include "playback/EngineAdapter.h"

namespace quorvel {

// Takes a snapshot of the ids under the catalogue lock, so the worker never reads `tracks` itself.
// With nothing left to decode, the player is rebuilt on the spot.
void EngineAdapter::rebuildPlayerAfterDecoding() {
    std::vector<std::string> wanted;
    {
        const auto lock = lockCatalogue();
        for (const TrackMeta& t : tracks)
            if (t.audio.empty() && !t.missing) wanted.push_back(t.id);
    }
    if (wanted.empty()) {
        rebuildPlayer();
        return;
    }
    // Assigning to a std::thread that is still joinable ends the program, so an earlier worker is
    // joined first.
    cancelBackgroundDecoding();
    decodingInBackground = true;
    backgroundDecoder = std::thread([this, wanted] {
        std::vector<DecodedTrack> done;
        for (const std::string& id : wanted) {
            // Looked at between tracks only: a cancel still waits for the file being decoded.
            if (backgroundDecodeCancelled) break;
            DecodedTrack d;
            d.id = id;
            juce::String error;
            d.ok = decodeFile(juce::File(juce::String::fromUTF8(id.c_str())), d.samples, d.duration, error);
            done.push_back(std::move(d));
        }
        {
            const std::lock_guard<std::mutex> lock(decodedMutex);
            decodedInBackground = std::move(done);
        }
        // Set after the results are stored and before the update is triggered, so a handler that
        // sees the flag finds them.
        decodedPending = true;
        triggerAsyncUpdate();
    });
}

// Joins the worker, so it may block until the last file is decoded. A second call returns at once,
// because `decodingInBackground` is cleared below.
void EngineAdapter::finishDecodingNow() {
    if (!decodingInBackground) return;
    if (backgroundDecoder.joinable()) backgroundDecoder.join();
    std::vector<DecodedTrack> done;
    {
        const std::lock_guard<std::mutex> lock(decodedMutex);
        done.swap(decodedInBackground);
    }
    {
        // By path: the catalogue may have changed while the worker ran.
        const auto lock = lockCatalogue();
        for (DecodedTrack& d : done) {
            for (TrackMeta& t : tracks) {
                // Filled and missing entries are passed over. If two entries share an id and both
                // lack audio, the id was decoded twice, and the second result goes to the second
                // entry.
                if (t.id != d.id || !t.audio.empty() || t.missing) continue;
                if (d.ok) {
                    t.audio = std::move(d.samples);
                    t.duration = d.duration;
                } else {
                    t.missing = true;
                }
                break;
            }
        }
    }
    decodingInBackground = false;
    if (!hasPlayer()) rebuildPlayerInner();
}

void EngineAdapter::cancelBackgroundDecoding() {
    backgroundDecodeCancelled = true;
    if (backgroundDecoder.joinable()) backgroundDecoder.join();
    // Lowered only after the join; sooner, the old worker could miss it, and left up it would stop
    // the next worker before its first track.
    backgroundDecodeCancelled = false;
    decodingInBackground = false;
    decodedPending = false;
    const std::lock_guard<std::mutex> lock(decodedMutex);
    decodedInBackground.clear();
}

// One update may stand for several triggers, so each flag is taken and cleared by itself. The mix
// is declared over only when no new queue could be made.
void EngineAdapter::handleAsyncUpdate() {
    if (decodedPending.exchange(false)) finishDecodingNow();
    if (!autoDjRequeuePending.exchange(false) || !playing) return;
    if (autoDjRequeue()) return;
    finished = true;
    playing = false;
}

}  // namespace quorvel
