// What one rendered transition did, and how far the incoming beats drifted.
#pragma once

#include <string>
#include <vector>

namespace kelvo {

struct BeatError {
    int beat = 0;              // counted from the incoming track's start in the piece; first measured is 1
    double error_beats = 0.0;  // landing minus grid position, in beats; positive = late
    double rate = 0.0;         // stretch rate set after this measurement
    bool jumped = false;       // the read position was moved
};

struct TransitionLog {
    int index = 0;
    std::string from;
    std::string to;
    std::string mode;  // "purefade" or "beatmatched"
    std::string type;  // the planned kind's name
    int window_beats = 6;
    double rate_center = 1.0;
    double rate_final = 1.0;
    std::vector<BeatError> beat_errors;
    double max_abs_error_beats = 0.0;
    int jump_corrections = 0;
    bool fallback = false;  // the incoming track played at its own rate
};

}  // namespace kelvo
