#pragma once

#include <juce_core/juce_core.h>

#include <string>

#include "playback/PlaybackState.h"

namespace quorvel {

// The status line under the decks: what plays, what comes next, how far the
// engine is ahead and how it has fared; "未就绪" before there is a player.
juce::String statusLineText(const PlaybackState& state, int underruns);

// The notice for a library file that could not be read at start: why, where
// its bytes are kept, and that this run starts from an empty catalogue.
// `keptAt` is the library file itself when it could not be moved aside.
juce::String unusableLibraryNotice(const juce::String& reason, const juce::File& keptAt, const juce::File& libraryFile);

// Smoke mode's line for second `second` on standard output.
std::string smokeStatusLine(int second, const PlaybackState& state, int underruns);

}  // namespace quorvel
