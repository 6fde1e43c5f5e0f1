#include "support/sweep_aliasing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/fft.h"

namespace kelvo_test {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kFrame = 8192;
constexpr size_t kHop = kFrame / 4;
// A Kaiser window whose side lobes lie some 150 dB down, far below the 90 dB
// being judged, so that the sweep's own leakage never passes for an alias.
constexpr double kKaiserBeta = 16.0;
// The window's main lobe is about 5 bins either side of a tone; the rest is
// room for the sweep's movement within the frame's tapered ends.
constexpr double kMarginBins = 24.0;

double bessel_i0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 64; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

std::vector<double> kaiser_window() {
    std::vector<double> w(kFrame);
    const double norm = bessel_i0(kKaiserBeta);
    for (size_t n = 0; n < kFrame; ++n) {
        const double x = 2.0 * static_cast<double>(n) / static_cast<double>(kFrame - 1) - 1.0;
        w[n] = bessel_i0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - x * x))) / norm;
    }
    return w;
}

struct FrameEnergy {
    double expected;  // where the sweep is during the frame
    double stray;     // everywhere else
    double highest_hz;
};

}  // namespace

std::vector<float> render(const Sweep& sweep) {
    const size_t frames = static_cast<size_t>(std::llround(sweep.seconds * sweep.rate));
    const double fade = Sweep::kFadeSeconds;
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sweep.rate;
        const double phase = 2.0 * kPi * (sweep.from_hz * t + 0.5 * (sweep.to_hz - sweep.from_hz) / sweep.seconds * t * t);
        const double edge = std::min(t, sweep.seconds - t);
        const double gain = edge >= fade ? 1.0 : 0.5 - 0.5 * std::cos(kPi * std::max(0.0, edge) / fade);
        out[i] = static_cast<float>(sweep.amplitude * gain * std::sin(phase));
    }
    return out;
}

double loudest_stray_db(const Sweep& sweep, const std::vector<float>& converted, double rate) {
    const kelvo::Fft fft(kFrame);
    const std::vector<double> window = kaiser_window();
    const double nyquist = rate / 2.0;
    const double bin_hz = rate / static_cast<double>(kFrame);
    const double margin_hz = kMarginBins * bin_hz;
    std::vector<double> re(kFrame);
    std::vector<double> im(kFrame);
    std::vector<FrameEnergy> frames;
    for (size_t start = static_cast<size_t>(std::ceil(Sweep::kFadeSeconds * rate));
         start + kFrame <= converted.size() &&
         static_cast<double>(start + kFrame) / rate <= sweep.seconds - Sweep::kFadeSeconds;
         start += kHop) {
        for (size_t n = 0; n < kFrame; ++n) {
            re[n] = window[n] * converted[start + n];
            im[n] = 0.0;
        }
        fft.forward(re.data(), im.data());
        const double low = sweep.frequency_at(static_cast<double>(start) / rate) - margin_hz;
        const double high_hz = sweep.frequency_at(static_cast<double>(start + kFrame) / rate);
        const double high = std::min(high_hz + margin_hz, nyquist);
        FrameEnergy e{0.0, 0.0, high_hz};
        for (size_t k = 0; k <= kFrame / 2; ++k) {
            const double f = static_cast<double>(k) * bin_hz;
            const double power = re[k] * re[k] + im[k] * im[k];
            (f >= low && f <= high ? e.expected : e.stray) += power;
        }
        frames.push_back(e);
    }
    // The sweep's level where both rates carry it untouched.
    const double passband = 0.8 * std::min(sweep.rate, rate) / 2.0;
    std::vector<double> levels;
    for (const FrameEnergy& e : frames)
        if (e.highest_hz < passband) levels.push_back(e.expected);
    if (levels.empty()) return std::numeric_limits<double>::infinity();
    std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2), levels.end());
    const double reference = levels[levels.size() / 2];
    // Nothing of the sweep came through: as wrong as a conversion can be.
    if (!(reference > 0.0)) return std::numeric_limits<double>::infinity();
    double loudest = 0.0;
    for (const FrameEnergy& e : frames) loudest = std::max(loudest, e.stray);
    return 10.0 * std::log10(std::max(loudest, 1e-300) / reference);
}

}  // namespace kelvo_test
