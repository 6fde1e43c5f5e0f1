#include "controller/LibraryPlayback.h"

#include "catalogue/AutoDjPick.h"
#include "controller/PlayableTracks.h"

namespace quorvel {

LibraryPlayback::LibraryPlayback(Catalogue& catalogue_, MixPlayback& playback_)
    : catalogue(catalogue_), playback(playback_) {
    playback.lookAheadAfterQueue = [this](const std::string& lastQueuedId) {
        return catalogue.autoDjPickAfter(lastQueuedId);
    };
    playback.onQueueHeard = [this] { return continueAfterQueue(); };
    playback.onUndecodable = [this](const std::vector<std::string>& ids) {
        catalogue.markMissing(ids);
        if (onRowsChanged) onRowsChanged();
    };
}

LibraryPlayback::~LibraryPlayback() {
    // The feeder may ask for a look-ahead until the playback stops it.
    playback.pause();
    playback.lookAheadAfterQueue = nullptr;
    playback.onQueueHeard = nullptr;
    playback.onUndecodable = nullptr;
}

bool LibraryPlayback::rebuild(juce::String& error) {
    return playback.rebuild(playableTracks(catalogue.tracks()), error);
}

void LibraryPlayback::rebuildInBackground() { playback.rebuildInBackground(playableTracks(catalogue.tracks())); }

bool LibraryPlayback::continueAfterQueue() {
    // Chosen to follow the track heard last, whether or not anyone has asked
    // for the state since.
    const int next = pickAutoDjNext(catalogue.tracks(), playback.getState().currentId.toStdString());
    if (next < 0) return false;
    catalogue.moveToFront(next);
    if (onRowsChanged) onRowsChanged();
    if (juce::String error; !rebuild(error)) juce::Logger::writeToLog(error);
    if (!playback.hasPlayer() || playback.queuedCount() == 0) return false;
    juce::String error;
    return playback.start(error);
}

}  // namespace quorvel
