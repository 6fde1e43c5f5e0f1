#pragma once

#include <juce_core/juce_core.h>

namespace quorvel {

class Catalogue;

// The two analysed demonstration tracks compiled into the application. The
// user must own their audio; these find it and import it. Message thread.

// The embedded records, as JSON text.
juce::String seedJson();
// Where the seed's audio may lie, in the order they are tried: the music
// folder, then the home folder's workspace/user/files.
juce::Array<juce::File> seedFolders();
// Imports every file of the seed found in `folder`, each with the seed's
// record; returns how many came in. The caller saves the library file.
int importSeed(Catalogue& catalogue, const juce::String& seedJsonText, const juce::File& folder);
// Imports the seed from the first candidate folder that holds its files;
// returns how many tracks came in.
int importSeedFromFolders(Catalogue& catalogue, const juce::Array<juce::File>& candidates);

}  // namespace quorvel
