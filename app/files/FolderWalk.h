#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace quorvel {

// What a walk does after showing the visitor an entry.
enum class WalkStep {
    next,        // go on; a folder is walked into
    skipFolder,  // go on, but leave this folder's contents out (a plugin bundle)
    stop,        // end the walk now (the user cancelled)
};

// Shows `visit` every regular file and folder under `root`, depth first, in
// the order the file system lists them; the folder first, then its contents.
// Symbolic links are followed, but a walk always ends and shows each folder
// once: a folder already walked (a link loop, a second link to the same
// place) and any of `root`'s own ancestors (a link to "/" or to a parent
// leads back into the walk and on to the whole disk) are left out, and so is
// anything in /proc, /sys or /dev. Dangling links, sockets, pipes and device
// nodes are not shown; unreadable folders are passed over.
// Entries are named by the path they were reached by, links unresolved.
// Runs on the caller's thread, touching nothing but the file system; false
// when `visit` stopped it.
bool walkFolder(const juce::File& root, const std::function<WalkStep(const juce::File& entry, bool isFolder)>& visit);

}  // namespace quorvel
