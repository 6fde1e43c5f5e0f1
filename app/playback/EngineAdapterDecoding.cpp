// Decoding the catalogue's audio for the player: before a rebuild, outside the
// engine lock, or at start-up on a worker thread, so the window is there at
// once. Either way the catalogue takes the audio in on the message thread.
#include "playback/EngineAdapter.h"

namespace quorvel {

std::vector<std::string> EngineAdapter::idsWithoutAudio() const {
    std::vector<std::string> ids;
    const auto lock = lockCatalogue();
    for (const TrackMeta& t : tracks)
        if (t.audio.empty() && !t.missing) ids.push_back(t.id);
    return ids;
}

EngineAdapter::DecodedTrack EngineAdapter::decodeTrack(const std::string& id) {
    DecodedTrack d;
    d.id = id;
    juce::String error;
    d.ok = decodeFile(juce::File(juce::String::fromUTF8(id.c_str())), d.samples, d.duration, error);
    return d;
}

void EngineAdapter::takeDecodedAudio(std::vector<DecodedTrack>& done) {
    // By path: the catalogue may have changed while the audio was decoded.
    const auto lock = lockCatalogue();
    for (DecodedTrack& d : done) {
        for (TrackMeta& t : tracks) {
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

void EngineAdapter::decodeMissingAudio() {
    // Decoding takes seconds per track: it runs before the engine lock is
    // taken, so the feeder and the state polls never wait for it.
    std::vector<DecodedTrack> done;
    for (const std::string& id : idsWithoutAudio()) done.push_back(decodeTrack(id));
    takeDecodedAudio(done);
}

void EngineAdapter::rebuildPlayerAfterDecoding() {
    const std::vector<std::string> wanted = idsWithoutAudio();
    if (wanted.empty()) {
        rebuildPlayer();
        return;
    }
    cancelBackgroundDecoding();
    decodingInBackground = true;
    backgroundDecoder = std::thread([this, wanted] {
        std::vector<DecodedTrack> done;
        for (const std::string& id : wanted) {
            if (backgroundDecodeCancelled) break;
            done.push_back(decodeTrack(id));
        }
        {
            const std::lock_guard<std::mutex> lock(decodedMutex);
            decodedInBackground = std::move(done);
        }
        decodedPending = true;
        triggerAsyncUpdate();
    });
}

void EngineAdapter::finishDecodingNow() {
    if (!decodingInBackground) return;
    if (backgroundDecoder.joinable()) backgroundDecoder.join();
    std::vector<DecodedTrack> done;
    {
        const std::lock_guard<std::mutex> lock(decodedMutex);
        done.swap(decodedInBackground);
    }
    takeDecodedAudio(done);
    decodingInBackground = false;
    if (!hasPlayer()) rebuildPlayerInner();
}

void EngineAdapter::cancelBackgroundDecoding() {
    backgroundDecodeCancelled = true;
    if (backgroundDecoder.joinable()) backgroundDecoder.join();
    backgroundDecodeCancelled = false;
    decodingInBackground = false;
    decodedPending = false;
    const std::lock_guard<std::mutex> lock(decodedMutex);
    decodedInBackground.clear();
}

void EngineAdapter::handleAsyncUpdate() {
    if (decodedPending.exchange(false)) finishDecodingNow();
    if (!autoDjRequeuePending.exchange(false) || !playing) return;
    if (autoDjRequeue()) return;
    finished = true;
    playing = false;
}

}  // namespace quorvel
