// Keeps a stretched track on the output beat grid: after every stretcher
// step it measures where the beats analysed in that step will land, sets the
// rate that brings the next beat onto the grid (within a bounded step around
// the centre rate), and jumps the read position when a beat is too far off
// to be steered there.
#pragma once

#include <memory>
#include <vector>

#include "mix/output_grid.h"
#include "mix/transition_log.h"
#include "stretch/stretcher.h"

namespace kelvo {

class BeatCorrector {
public:
    // rate_center: nominal input frames per output frame; input_fpb and
    // output_fpb: frames per beat of the input and of the output grid.
    // Beat k lies at input frame input_beat0 + k x input_fpb and belongs at
    // output frame k x output_fpb. Every beat from 1 on is corrected; the
    // first `logged_beats` are also recorded.
    BeatCorrector(double rate_center, double input_fpb, double output_fpb, double input_beat0, int logged_beats);
    // As above on a grid whose beats may differ in length: beat k belongs at
    // grid->frame_of(k), and the rate steered around is the one that reads
    // beat k's input in beat k's output length.
    BeatCorrector(double input_fpb, std::shared_ptr<const OutputGrid> grid, double input_beat0, int logged_beats);

    // The beats not yet measured go to `grid` instead; the beats measured
    // already must lie where they lay on the old one.
    void set_grid(std::shared_ptr<const OutputGrid> grid) { grid_ = std::move(grid); }

    // Call after every step that returned true.
    void after_step(TimeStretcher& stretcher);

    // What the recorded beats saw and did: their errors, the largest of
    // them, their jumps and the rate set after the last of them.
    void report_to(TransitionLog& log) const;

    const std::vector<BeatError>& errors() const { return errors_; }
    bool has_rate() const { return has_rate_; }
    double last_rate() const { return last_rate_; }
    int jumps() const { return jumps_; }

private:
    double fixed_center_ = 0.0;  // 0: each beat's own input_fpb / its length
    double input_fpb_;
    std::shared_ptr<const OutputGrid> grid_;
    double input_beat0_;
    int logged_beats_;
    int next_beat_ = 1;
    std::vector<BeatError> errors_;
    double max_abs_error_ = 0.0;
    bool has_rate_ = false;
    double last_rate_ = 0.0;
    int jumps_ = 0;
};

}  // namespace kelvo
