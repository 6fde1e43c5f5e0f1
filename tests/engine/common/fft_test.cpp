#include "common/fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace kelvo {
namespace {

constexpr long double kTwoPi = 2.0L * 3.14159265358979323846264338327950288L;

// One transform's worth of values as the FFT takes them: real and imaginary
// parts apart.
struct Frame {
    std::vector<double> re;
    std::vector<double> im;
};

Frame random_signal(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    Frame s{std::vector<double>(size), std::vector<double>(size)};
    for (size_t n = 0; n < size; ++n) {
        s.re[n] = value(rng);
        s.im[n] = value(rng);
    }
    return s;
}

// The textbook sum in long double, each twiddle computed from its own angle
// (k * n reduced modulo the size), so its error is far below the FFT's.
std::vector<std::complex<long double>> direct_dft(const Frame& x) {
    const size_t size = x.re.size();
    std::vector<std::complex<long double>> twiddle(size);
    for (size_t m = 0; m < size; ++m) {
        const long double angle = -kTwoPi * static_cast<long double>(m) / static_cast<long double>(size);
        twiddle[m] = {std::cos(angle), std::sin(angle)};
    }
    std::vector<std::complex<long double>> out(size);
    for (size_t k = 0; k < size; ++k) {
        std::complex<long double> sum = 0.0L;
        for (size_t n = 0; n < size; ++n) sum += std::complex<long double>(x.re[n], x.im[n]) * twiddle[k * n % size];
        out[k] = sum;
    }
    return out;
}

double largest_difference(const Frame& a, const std::vector<std::complex<long double>>& b) {
    double largest = 0.0;
    for (size_t k = 0; k < b.size(); ++k) {
        const std::complex<long double> d = std::complex<long double>(a.re[k], a.im[k]) - b[k];
        largest = std::max(largest, static_cast<double>(std::abs(d)));
    }
    return largest;
}

// The error allowed in values about `height` high after a transform of this
// size. It grows with the size because the twiddles are stepped by
// multiplication (a few 1e-12 for random data at 4096, some 30 times less
// than allowed); a wrong twiddle or a misplaced value is off by the height.
double tolerance(size_t size, double height) { return 1e-15 * static_cast<double>(size) * height; }

class FftSize : public ::testing::TestWithParam<size_t> {};

TEST_P(FftSize, ForwardMatchesTheDirectDft) {
    const size_t size = GetParam();
    const Fft fft(size);
    ASSERT_EQ(fft.size(), size);
    Frame x = random_signal(size, static_cast<unsigned>(size));
    const std::vector<std::complex<long double>> expected = direct_dft(x);
    fft.forward(x.re.data(), x.im.data());
    // Bins of random values in [-1, 1] are about sqrt(size) high.
    EXPECT_LT(largest_difference(x, expected), tolerance(size, std::sqrt(static_cast<double>(size))));
}

TEST_P(FftSize, InverseGivesTheInputBack) {
    const size_t size = GetParam();
    const Fft fft(size);
    const Frame input = random_signal(size, static_cast<unsigned>(size) + 1);
    Frame x = input;
    fft.forward(x.re.data(), x.im.data());
    fft.inverse(x.re.data(), x.im.data());
    for (size_t n = 0; n < size; ++n) {
        ASSERT_NEAR(x.re[n], input.re[n], tolerance(size, 1.0)) << "value " << n;
        ASSERT_NEAR(x.im[n], input.im[n], tolerance(size, 1.0)) << "value " << n;
    }
}

// A cosine of amplitude a and phase p at bin k is (a / 2) (e^(ip) at k plus
// e^(-ip) at size - k): this pins the sign convention and the scale, which a
// comparison against another DFT written here could share a mistake with.
TEST_P(FftSize, ACosineLandsInItsTwoBins) {
    const size_t size = GetParam();
    const Fft fft(size);
    const double amplitude = 0.75;
    const double phase = 0.6;
    const std::set<size_t> bins = {0, 1 % size, size / 3, size / 2};
    for (const size_t bin : bins) {
        Frame x{std::vector<double>(size), std::vector<double>(size, 0.0)};
        for (size_t n = 0; n < size; ++n) {
            const long double turns = static_cast<long double>(bin * n % size) / static_cast<long double>(size);
            x.re[n] = static_cast<double>(amplitude * std::cos(kTwoPi * turns + phase));
        }
        std::vector<std::complex<long double>> expected(size);
        const long double half_height = 0.5L * amplitude * static_cast<long double>(size);
        expected[bin] += std::polar(half_height, static_cast<long double>(phase));
        expected[(size - bin) % size] += std::polar(half_height, -static_cast<long double>(phase));

        fft.forward(x.re.data(), x.im.data());
        EXPECT_LT(largest_difference(x, expected), tolerance(size, static_cast<double>(half_height))) << "bin " << bin;
    }
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FftSize,
                         ::testing::Values(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "Size" + std::to_string(info.param);
                         });

TEST(Fft, OtherSizesGiveAnEmptyTransformThatLeavesTheArraysAlone) {
    for (const size_t size : {0, 3, 6, 12, 1000, 2047, 2049}) {
        const Fft fft(size);
        EXPECT_EQ(fft.size(), 0u) << size;
        const Frame input = random_signal(std::max<size_t>(size, 1), 7);
        Frame x = input;
        fft.forward(x.re.data(), x.im.data());
        fft.inverse(x.re.data(), x.im.data());
        EXPECT_EQ(x.re, input.re) << size;
        EXPECT_EQ(x.im, input.im) << size;
    }
}

}  // namespace
}  // namespace kelvo
