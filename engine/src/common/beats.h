// Beat arithmetic, the same everywhere in the engine: a beat lasts 60 / bpm
// seconds, and beat b of a grid starts b beats after the grid's first beat.
// Beats may be fractional; frames are exact (unrounded) frame positions.
#pragma once

#include <climits>

#include "kelvo/engine_rate.h"

namespace kelvo {

inline double frames_per_beat(double bpm, double sample_rate = kEngineRate) { return 60.0 / bpm * sample_rate; }

inline double beat_start_frame(double beat, double bpm, double first_beat_s, double sample_rate = kEngineRate) {
    return (60.0 / bpm * beat + first_beat_s) * sample_rate;
}

// a + b, held at the ends of int: beat numbers from a record may be anything.
inline int add_beats(int a, int b) {
    const long long sum = static_cast<long long>(a) + b;
    return sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : static_cast<int>(sum);
}

}  // namespace kelvo
