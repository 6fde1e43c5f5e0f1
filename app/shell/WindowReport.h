#pragma once

#include <juce_core/juce_core.h>

namespace quorvel {

class MainComponent;

// What a user reads in the window, for scripts that drive it as a user
// would: one item per line with its place on the screen ("text<TAB>x y w h"),
// the busy bar's text ("busy: ..."), and the queue's rows ("row: 1.  title",
// the one heard as "row: > 2.  title").
juce::String describeWindow(const MainComponent& window);

// Rewrites the file named by QUORVEL_WINDOW_REPORT (an absolute path) with
// describeWindow; does nothing when the variable is not set.
void writeWindowReport(const MainComponent& window);

}  // namespace quorvel
