#pragma once

#include <functional>

#include "catalogue/Catalogue.h"
#include "playback/MixPlayback.h"

namespace quorvel {

// The library and the mix wired together, which neither knows of the other:
// - the playback is rebuilt from the library's playable tracks;
// - a track the playback cannot decode is marked missing in the library;
// - auto-DJ: while the queue plays, the track it would pick next is read
//   ahead, and once the queue has been heard to its end that pick goes first
//   in a new queue, which starts from it.
// Installs itself in the playback's callbacks; both must outlive it.
// Message thread, but for the look-ahead the playback asks for on its feeder.
class LibraryPlayback {
public:
    LibraryPlayback(Catalogue& catalogue, MixPlayback& playback);
    ~LibraryPlayback();

    // The library's rows changed here (a track marked missing, auto-DJ's pick
    // moved first): whoever shows them is to follow. The playback needs
    // nothing more. Message thread; may be left empty.
    std::function<void()> onRowsChanged;

    // MixPlayback::rebuild and rebuildInBackground with the library as it is.
    bool rebuild(juce::String& error);
    void rebuildInBackground();

private:
    // The queue was heard to its end: true when the next queue started.
    bool continueAfterQueue();

    Catalogue& catalogue;
    MixPlayback& playback;
};

}  // namespace quorvel
