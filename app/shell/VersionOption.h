#pragma once

#include <iosfwd>

namespace quorvel {

// "--version" among the program's arguments: "Quorvel <version>" on `out`
// and true. Answered in main before JUCE starts, so it needs no display, makes
// no window, opens no audio device and is never forwarded to a running
// Quorvel.
bool answerVersionOption(int argc, const char* const* argv, std::ostream& out);

}  // namespace quorvel
