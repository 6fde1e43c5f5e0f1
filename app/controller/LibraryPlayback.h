#pragma once

#include <functional>

#include "catalogue/Catalogue.h"
#include "playback/MixPlayback.h"

namespace quorvel {

// The library and the mix wired together, which neither knows of the other:
// the playback is rebuilt from the library's playable tracks, and a track the
// playback cannot decode is marked missing in the library. Installs itself in
// the playback's callback; both must outlive it. Message thread.
class LibraryPlayback {
public:
    LibraryPlayback(Catalogue& catalogue, MixPlayback& playback);
    ~LibraryPlayback();

    // The library's rows changed here (a track marked missing): whoever
    // shows them is to follow. The playback needs nothing more. May be left
    // empty.
    std::function<void()> onRowsChanged;

    // MixPlayback::rebuild and rebuildInBackground with the library as it is.
    bool rebuild(juce::String& error);
    void rebuildInBackground();

private:
    Catalogue& catalogue;
    MixPlayback& playback;
};

}  // namespace quorvel
