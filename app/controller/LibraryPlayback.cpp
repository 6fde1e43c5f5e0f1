#include "controller/LibraryPlayback.h"

#include "controller/PlayableTracks.h"

namespace quorvel {

LibraryPlayback::LibraryPlayback(Catalogue& catalogue_, MixPlayback& playback_)
    : catalogue(catalogue_), playback(playback_) {
    playback.onUndecodable = [this](const std::vector<std::string>& ids) {
        catalogue.markMissing(ids);
        if (onRowsChanged) onRowsChanged();
    };
}

LibraryPlayback::~LibraryPlayback() { playback.onUndecodable = nullptr; }

bool LibraryPlayback::rebuild(juce::String& error) {
    return playback.rebuild(playableTracks(catalogue.tracks()), error);
}

void LibraryPlayback::rebuildInBackground() { playback.rebuildInBackground(playableTracks(catalogue.tracks())); }

}  // namespace quorvel
