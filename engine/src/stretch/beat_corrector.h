// Keeps a stretched track on the output beat grid: after every stretcher
// step it measures where the beats analysed in that step land, nudges the
// rate for small errors and jumps the read position for large ones.
#pragma once

#include "mix/transition_log.h"
#include "stretch/stretcher.h"

namespace kelvo {

class BeatCorrector {
public:
    // rate_center: nominal input frames per output frame; input_fpb and
    // output_fpb: frames per beat of the input and of the output grid;
    // measured_beats: beats 1..measured_beats are corrected, later ones only
    // passed over.
    BeatCorrector(double rate_center, double input_fpb, double output_fpb, double phase_beats, int measured_beats,
                  int total_beats);

    // Call after every step that returned true.
    void after_step(TimeStretcher& stretcher, TransitionLog& log);

    bool has_rate() const { return has_rate_; }
    double last_rate() const { return last_rate_; }
    int jumps() const { return jumps_; }

private:
    double rate_center_;
    double input_fpb_;
    double output_fpb_;
    double phase_beats_;
    int measured_beats_;
    int total_beats_;
    int next_beat_ = 1;
    double bias_ = 0.0;
    bool has_rate_ = false;
    double last_rate_ = 0.0;
    int jumps_ = 0;
};

}  // namespace kelvo
