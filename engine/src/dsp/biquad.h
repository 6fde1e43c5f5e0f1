// Small signal-processing blocks the transition renderer shapes audio with.
// Audio is 32-bit float, interleaved by frame, channel 0 first. Nothing here
// allocates per sample or keeps global state; each object or call belongs to
// the thread that renders.
#pragma once

#include <cstddef>
#include <vector>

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

    float process(float x);
};

// Two independent sections for interleaved stereo: left, then right.
struct StereoBiquad {
    Biquad left;
    Biquad right;

    void set_lowpass(double cutoff_hz, double q, double sample_rate);
    void set_highpass(double cutoff_hz, double q, double sample_rate);

    // Filters `frames` stereo frames in place.
    void process(float* interleaved, size_t frames);
};

// Adds an echo of period llround(sample_rate * delay_seconds) frames that
// recirculates with gain `feedback` and is mixed in at `wet`. Whole frames
// only; the echo stops at the end of the buffer, so callers append silence
// first if it should ring out.
void apply_feedback_delay(std::vector<float>& buffer, int channels, double sample_rate,
                          double delay_seconds, double feedback, double wet);

// Tape-style varispeed: output frame j reads the input at a position that
// advances by rates[j] (1.0 past the end of `rates`), linearly interpolated.
// Reading past the input yields silence. Returns exactly output_frames frames.
std::vector<float> variable_rate_resample(const float* input, size_t input_frames, int channels,
                                          const std::vector<double>& rates, size_t output_frames);

// The frames in reverse order, channel order within a frame kept.
std::vector<float> reverse_copy(const float* input, size_t frames, int channels);

// Unchanged up to 0.95; above it the level bends smoothly towards full
// scale, so a hot mix never clips.
float soft_limit(float x);

}  // namespace kelvo
