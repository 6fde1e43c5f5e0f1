// An in-place radix-2 FFT of one power-of-two size on separate real and
// imaginary arrays. The tables are built once per object, so transforming
// allocates nothing and one object serves any number of frames.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace kelvo {

class Fft {
public:
    // A size that is not a power of two gives an empty transform: size() is
    // then 0 and both directions leave the arrays as they are.
    explicit Fft(size_t size);

    size_t size() const { return size_; }

    // Each array holds size() values.
    void forward(double* re, double* im) const;
    // Divides by the size, so inverse(forward(x)) gives x back.
    void inverse(double* re, double* im) const;

private:
    template <bool Inverse>
    void transform(double* re, double* im) const;

    size_t size_ = 0;
    std::vector<std::pair<size_t, size_t>> bit_reversal_swaps_;
    // Forward twiddles of every butterfly stage, the stage of length L at
    // offset L / 2 - 1. They are stepped by repeated multiplication, exactly
    // as a textbook loop would produce them; the inverse uses the conjugates.
    std::vector<double> twiddle_re_;
    std::vector<double> twiddle_im_;
};

}  // namespace kelvo
