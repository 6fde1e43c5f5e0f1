/*
 * Designs low-pass and high-pass sections and runs them one sample at a time, with separate state
 * for each stereo channel. A design sets only coefficients, while process() moves the state on.
 * settle() derives its state from the current coefficients, so it comes after the design.
 */
#include "dsp/biquad.h"

#include <cmath>

namespace kelvo {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The terms the cookbook low-pass and high-pass designs share.
struct CookbookTerms {
    double cos_w0;
    double alpha;
    double a0;
};

// Needs q above 0 and a cutoff strictly between 0 and half of `sample_rate`, which keeps alpha
// positive. A cutoff at a quarter of the rate with q 0.5 gives alpha 1 and a0 2.
CookbookTerms cookbook_terms(double cutoff_hz, double q, double sample_rate) {
    const double w0 = 2.0 * kPi * cutoff_hz / sample_rate;
    const double alpha = std::sin(w0) / (2.0 * q);
    return {std::cos(w0), alpha, 1.0 + alpha};
}

void set_feedback(Biquad& section, const CookbookTerms& t) {
    section.a1 = -2.0 * t.cos_w0 / t.a0;
    section.a2 = (1.0 - t.alpha) / t.a0;
}

}  // namespace

void Biquad::set_lowpass(double cutoff_hz, double q, double sample_rate) {
    const CookbookTerms t = cookbook_terms(cutoff_hz, q, sample_rate);
    b0 = (1.0 - t.cos_w0) / 2.0 / t.a0;
    b1 = (1.0 - t.cos_w0) / t.a0;
    b2 = b0;
    set_feedback(*this, t);
}

void Biquad::set_highpass(double cutoff_hz, double q, double sample_rate) {
    const CookbookTerms t = cookbook_terms(cutoff_hz, q, sample_rate);
    b0 = (1.0 + t.cos_w0) / 2.0 / t.a0;
    b1 = -(1.0 + t.cos_w0) / t.a0;
    b2 = b0;
    set_feedback(*this, t);
}

// After a low-pass design the gain is 1, so past outputs equal `x`; after a high-pass it is 0, so
// they start at silence.
void Biquad::settle(float x) {
    // Held, the input passes at the section's gain at 0 Hz.
    const double dc_gain = (b0 + b1 + b2) / (1.0 + a1 + a2);
    x1 = x2 = x;
    y1 = y2 = x * dc_gain;
}

float Biquad::process(float x) {
    const double in = x;
    const double y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // The older slot is filled first, or the previous sample would be lost.
    x2 = x1;
    x1 = in;
    y2 = y1;
    y1 = y;
    return static_cast<float>(y);
}

void StereoBiquad::set_lowpass(double cutoff_hz, double q, double sample_rate) {
    left.set_lowpass(cutoff_hz, q, sample_rate);
    right.set_lowpass(cutoff_hz, q, sample_rate);
}

void StereoBiquad::set_highpass(double cutoff_hz, double q, double sample_rate) {
    left.set_highpass(cutoff_hz, q, sample_rate);
    right.set_highpass(cutoff_hz, q, sample_rate);
}

void StereoBiquad::settle(float left_x, float right_x) {
    left.settle(left_x);
    right.settle(right_x);
}

void StereoBiquad::process(float* interleaved, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        interleaved[2 * i] = left.process(interleaved[2 * i]);
        interleaved[2 * i + 1] = right.process(interleaved[2 * i + 1]);
    }
}

}  // namespace kelvo
