#pragma once

#include <juce_core/juce_core.h>

#include "playback/MixOutputSource.h"
#include "playback/MixPlayback.h"

namespace quorvel::test {

// Plays `playback` through `output` as a device would (as fast as the feeder
// fills the ring), asks for the transition early once a second is heard,
// and returns the first transition's kind as the state names it; "none"
// when none came within a minute. Pauses playback before returning.
juce::String playUntilFirstTransition(MixPlayback& playback, MixOutputSource& output);

}  // namespace quorvel::test
