// Filter sections for the transition renderer's sweeps. Audio is 32-bit
// float, interleaved by frame, channel 0 first; each object belongs to the
// thread that renders.
#pragma once

#include <cstddef>

namespace kelvo {

// One second-order section (audio-EQ-cookbook design, direct form I in
// double). The leading feedback coefficient is normalised to 1. The defaults
// pass the input through unchanged.
struct Biquad {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double x1 = 0.0;
    double x2 = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;

    // Designing leaves the state alone, so a running filter can be swept
    // between blocks without a click.
    void set_lowpass(double cutoff_hz, double q, double sample_rate);
    void set_highpass(double cutoff_hz, double q, double sample_rate);

    // The state the section reaches on `x` held for ever, so that it starts
    // on a signal without the step a cold start would filter.
    void settle(float x);

    float process(float x);
};

// Two independent sections for interleaved stereo: left, then right.
struct StereoBiquad {
    Biquad left;
    Biquad right;

    void set_lowpass(double cutoff_hz, double q, double sample_rate);
    void set_highpass(double cutoff_hz, double q, double sample_rate);

    void settle(float left_x, float right_x);

    // Filters `frames` stereo frames in place.
    void process(float* interleaved, size_t frames);
};

}  // namespace kelvo
