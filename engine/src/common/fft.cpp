/*
 * Computes the transform by iterative decimation in time. The constructor lists the index swaps
 * and the twiddle factors, then `transform` applies the swaps and runs stages of length 2, 4 and
 * so on up to the size. Both directions share that code, and the inverse conjugates the twiddles
 * and scales at the end.
 */
#include "common/fft.h"

#include <cmath>

namespace kelvo {

namespace {

constexpr double kTwoPi = 2.0 * 3.14159265358979323846;

// A power of two has one bit set, so 8 & 7 is 0, while 12 & 11 is 8.
bool is_power_of_two(size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// One butterfly run of a stage. The halves never overlap; saying so lets the
// compiler vectorise the loop.
template <bool Inverse>
void butterflies(size_t half, const double* w_re, const double* w_im, double* __restrict u_re, double* __restrict u_im,
                 double* __restrict v_re, double* __restrict v_im) {
    for (size_t j = 0; j < half; ++j) {
        const double wr = w_re[j];
        const double wi = Inverse ? -w_im[j] : w_im[j];
        const double t_re = v_re[j] * wr - v_im[j] * wi;
        const double t_im = v_re[j] * wi + v_im[j] * wr;
        // The v half must be written first, as it needs the old u values that the next lines
        // overwrite.
        v_re[j] = u_re[j] - t_re;
        v_im[j] = u_im[j] - t_im;
        u_re[j] += t_re;
        u_im[j] += t_im;
    }
}

}  // namespace

Fft::Fft(size_t size) {
    if (!is_power_of_two(size)) return;
    size_ = size;

    // `j` runs through the bit-reversed counterparts of `i` by adding one from the top bit down.
    // Keeping only i < j lists each pair once, since swapping twice would undo it. Size 8 gives
    // (1, 4) and (3, 6).
    for (size_t i = 1, j = 0; i < size_; ++i) {
        size_t bit = size_ >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) bit_reversal_swaps_.emplace_back(i, j);
    }

    // The stages need 1 + 2 + 4 + ... + size / 2 factors, which is size - 1 in all.
    twiddle_re_.reserve(size_ - 1);
    twiddle_im_.reserve(size_ - 1);
    for (size_t length = 2; length <= size_; length <<= 1) {
        const double angle = -kTwoPi / static_cast<double>(length);
        const double step_re = std::cos(angle);
        const double step_im = std::sin(angle);
        double w_re = 1.0;
        double w_im = 0.0;
        for (size_t j = 0; j < length / 2; ++j) {
            twiddle_re_.push_back(w_re);
            twiddle_im_.push_back(w_im);
            const double next_re = w_re * step_re - w_im * step_im;
            w_im = w_re * step_im + w_im * step_re;
            w_re = next_re;
        }
    }
}

void Fft::forward(double* re, double* im) const { transform<false>(re, im); }

void Fft::inverse(double* re, double* im) const { transform<true>(re, im); }

template <bool Inverse>
void Fft::transform(double* re, double* im) const {
    for (const auto& [a, b] : bit_reversal_swaps_) {
        std::swap(re[a], re[b]);
        std::swap(im[a], im[b]);
    }
    for (size_t length = 2; length <= size_; length <<= 1) {
        const size_t half = length / 2;
        // For length 8 the offset is 3, past the 1 + 2 factors of the shorter stages.
        const double* w_re = twiddle_re_.data() + half - 1;
        const double* w_im = twiddle_im_.data() + half - 1;
        for (size_t start = 0; start < size_; start += length) {
            butterflies<Inverse>(half, w_re, w_im, re + start, im + start, re + start + half, im + start + half);
        }
    }
    if (Inverse && size_ != 0) {
        const double scale = 1.0 / static_cast<double>(size_);
        for (size_t n = 0; n < size_; ++n) {
            re[n] *= scale;
            im[n] *= scale;
        }
    }
}

}  // namespace kelvo
