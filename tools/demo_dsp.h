// Small signal primitives for the demonstration-track synthesiser. Everything
// here is deterministic to the bit on every platform, so the generated files
// are reproducible.
#pragma once

#include <cmath>
#include <cstdint>

namespace quorvel_demo {

constexpr double kPi = 3.14159265358979323846;
// The generated files' own rate. They reach the engine only through a decoder
// that resamples, so it need not follow the engine's rate.
constexpr double kSampleRate = 44100.0;

inline double midi_to_hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// xorshift32 instead of <random> distributions, whose algorithms differ
// between standard libraries.
class NoiseSource {
public:
    explicit NoiseSource(std::uint32_t seed) : state_(seed != 0 ? seed : 1u) {}

    // Uniform in [-1, 1).
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state_;
};

// RBJ cookbook biquad, transposed direct form II.
class Biquad {
public:
    static Biquad low_pass(double hz, double q) { return make(hz, q, Shape::LowPass); }
    static Biquad high_pass(double hz, double q) { return make(hz, q, Shape::HighPass); }
    static Biquad band_pass(double hz, double q) { return make(hz, q, Shape::BandPass); }

    double process(double x) {
        const double y = b0_ * x + z1_;
        z1_ = b1_ * x - a1_ * y + z2_;
        z2_ = b2_ * x - a2_ * y;
        return y;
    }

private:
    enum class Shape { LowPass, HighPass, BandPass };

    static Biquad make(double hz, double q, Shape shape) {
        const double w = 2.0 * kPi * hz / kSampleRate;
        const double c = std::cos(w);
        const double alpha = std::sin(w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        Biquad f;
        switch (shape) {
            case Shape::LowPass:
                f.b0_ = (1.0 - c) / 2.0 / a0;
                f.b1_ = (1.0 - c) / a0;
                f.b2_ = f.b0_;
                break;
            case Shape::HighPass:
                f.b0_ = (1.0 + c) / 2.0 / a0;
                f.b1_ = -(1.0 + c) / a0;
                f.b2_ = f.b0_;
                break;
            case Shape::BandPass:
                f.b0_ = alpha / a0;
                f.b1_ = 0.0;
                f.b2_ = -alpha / a0;
                break;
        }
        f.a1_ = -2.0 * c / a0;
        f.a2_ = (1.0 - alpha) / a0;
        return f;
    }

    double b0_ = 1.0, b1_ = 0.0, b2_ = 0.0, a1_ = 0.0, a2_ = 0.0;
    double z1_ = 0.0, z2_ = 0.0;
};

// Band-limited sawtooth (PolyBLEP): a naive ramp would alias audibly in the
// upper chord and pluck registers.
class SawOscillator {
public:
    SawOscillator(double hz, double start_phase) : step_(hz / kSampleRate), phase_(start_phase) {}

    double next() {
        double y = 2.0 * phase_ - 1.0;
        y -= blep(phase_);
        phase_ += step_;
        if (phase_ >= 1.0) phase_ -= 1.0;
        return y;
    }

private:
    double blep(double t) const {
        if (t < step_) {
            t /= step_;
            return t + t - t * t - 1.0;
        }
        if (t > 1.0 - step_) {
            t = (t - 1.0) / step_;
            return t * t + t + t + 1.0;
        }
        return 0.0;
    }

    double step_;
    double phase_;
};

// Linear ramps at both ends of a note, so no note starts or stops with a step.
inline double edge_gain(long long i, long long length, long long fade_in, long long fade_out) {
    double g = 1.0;
    if (fade_in > 0 && i < fade_in) g = static_cast<double>(i) / static_cast<double>(fade_in);
    const long long left = length - 1 - i;
    if (fade_out > 0 && left < fade_out) g = std::fmin(g, static_cast<double>(left) / static_cast<double>(fade_out));
    return g;
}

inline long long ms_to_frames(double ms) { return std::llround(ms * kSampleRate / 1000.0); }

}  // namespace quorvel_demo
