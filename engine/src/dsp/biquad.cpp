#include "dsp/dsp.h"

#include <cmath>
#include <cstring>

namespace kelvo {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The terms the cookbook low-pass and high-pass designs share.
struct CookbookTerms {
    double cos_w0;
    double alpha;
    double a0;
};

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

float Biquad::process(float x) {
    const double in = x;
    const double y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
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

void StereoBiquad::process(float* interleaved, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        interleaved[2 * i] = left.process(interleaved[2 * i]);
        interleaved[2 * i + 1] = right.process(interleaved[2 * i + 1]);
    }
}

void apply_feedback_delay(std::vector<float>& buffer, int channels, double sample_rate,
                          double delay_seconds, double feedback, double wet) {
    if (channels <= 0) return;
    const size_t width = static_cast<size_t>(channels);
    const size_t frames = buffer.size() / width;
    // An echo at least as long as the buffer never comes back inside it, so
    // such delays change nothing; skipping them also keeps absurd or
    // non-numeric delays from sizing the line.
    const double delay_exact = sample_rate * delay_seconds;
    if (!(delay_exact >= 0.5 && delay_exact < static_cast<double>(frames))) return;
    const size_t delay = static_cast<size_t>(std::llround(delay_exact));
    if (delay >= frames) return;

    std::vector<float> line(delay * width, 0.0f);
    const float feedback_gain = static_cast<float>(feedback);
    const float wet_gain = static_cast<float>(wet);
    size_t tap = 0;
    for (size_t frame = 0; frame < frames; ++frame) {
        float* samples = buffer.data() + frame * width;
        float* delayed = line.data() + tap * width;
        for (size_t k = 0; k < width; ++k) {
            const float d = delayed[k];
            const float x = samples[k];
            delayed[k] = d * feedback_gain + x;
            samples[k] = d * wet_gain + x;
        }
        if (++tap == delay) tap = 0;
    }
}

std::vector<float> variable_rate_resample(const float* input, size_t input_frames, int channels,
                                          const std::vector<double>& rates, size_t output_frames) {
    if (channels <= 0) return {};
    if (input == nullptr) input_frames = 0;
    const size_t width = static_cast<size_t>(channels);
    std::vector<float> output(output_frames * width, 0.0f);
    double pos = 0.0;
    for (size_t j = 0; j < output_frames; ++j) {
        // Outside the input the output stays silent; testing the range first
        // also keeps the conversion to a frame index well defined.
        if (pos > -1.0 && pos < static_cast<double>(input_frames)) {
            const size_t n = static_cast<size_t>(pos);
            const double fraction = pos - static_cast<double>(n);
            const bool has_next = n + 1 < input_frames;
            const float* current = input + n * width;
            for (size_t k = 0; k < width; ++k) {
                const float s0 = current[k];
                const float s1 = has_next ? current[width + k] : 0.0f;
                output[j * width + k] = static_cast<float>(s0 + (s1 - s0) * fraction);
            }
        }
        pos += j < rates.size() ? rates[j] : 1.0;
    }
    return output;
}

std::vector<float> reverse_copy(const float* input, size_t frames, int channels) {
    if (channels <= 0 || input == nullptr) return {};
    const size_t width = static_cast<size_t>(channels);
    std::vector<float> output(frames * width);
    for (size_t i = 0; i < frames; ++i) {
        std::memcpy(output.data() + i * width, input + (frames - 1 - i) * width, width * sizeof(float));
    }
    return output;
}

float soft_limit(float x) {
    const float a = std::fabs(x);
    if (a <= 0.95f) return x;
    const float y = 0.95f + 0.05f * (1.0f - std::exp((a - 0.95f) / -0.05f));
    return x < 0.0f ? -y : y;
}

}  // namespace kelvo
