#pragma once

#include <juce_core/juce_core.h>

namespace quorvel {

class EngineAdapter;

// The two analysed demonstration tracks compiled into the application. The
// user must own their audio; these find it and import it.

// The embedded records, as JSON text.
juce::String seedJson();
// Where the seed's audio may lie, in the order they are tried: the music
// folder, then the home folder's workspace/user/files.
juce::Array<juce::File> seedFolders();
// Imports the seed from the first candidate folder that holds its files;
// returns how many tracks came in.
int importSeedFromFolders(EngineAdapter& engine, const juce::Array<juce::File>& candidates);

}  // namespace quorvel
