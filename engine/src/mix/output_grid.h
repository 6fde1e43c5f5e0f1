// Where a stretched track's beats fall in the output: the length of each
// beat, so that the tempo can move from beat to beat (a glide from one
// track's tempo to the next) as well as stay put. Beat 0 starts at frame 0.
// Immutable once made; a leg and the pieces describing what it rendered share
// one, so any thread may read it.
#pragma once

#include <vector>

namespace kelvo {

class OutputGrid {
public:
    // Every beat at `bpm`.
    explicit OutputGrid(double bpm);
    // Every beat `frames` long.
    static OutputGrid of_beat_length(double frames);
    // `hold_beats` beats at `from_bpm`, then a glide to `to_bpm` changing the
    // tempo by the factor 1 + `max_step` per beat at most, then `to_bpm`.
    static OutputGrid glide(double from_bpm, int hold_beats, double to_bpm, double max_step);

    // Exact (fractional) frame at which `beat` starts; beats may be
    // fractional, and before beat 0 the first beat's length holds.
    double frame_of(double beat) const;
    // The fractional beat at `frame`, the inverse of frame_of.
    double beat_at(double frame) const;
    double beat_length(int beat) const;
    double bpm_at(int beat) const;
    // The same grid seen from `beat` on: that beat becomes beat 0.
    OutputGrid from_beat(int beat) const;
    // The same beats up to `beat`, then every beat at the tempo of `beat`.
    OutputGrid held_from(int beat) const;
    // Beats before the tempo settles.
    int moving_beats() const { return static_cast<int>(lengths_.size()); }

private:
    OutputGrid(std::vector<double> lengths, std::vector<double> bpms, double tail, double tail_bpm);

    std::vector<double> lengths_;  // the first beats' own lengths
    std::vector<double> bpms_;     // and tempi
    std::vector<double> starts_;   // starts_[i]: frame of beat i, one more than lengths_
    double tail_;                  // the length of every later beat
    double tail_bpm_;
};

}  // namespace kelvo
