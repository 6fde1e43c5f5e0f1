#include "analysis/onsets.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "dsp/biquad.h"
#include "kelvo/engine_rate.h"

namespace kelvo {

namespace {

// 23 ms windows resolve a kick from the hat after it yet still see a bass
// note's pitch change.
constexpr size_t kFluxWindow = 1024;
// Log compression lets quiet hats and snares count beside a loud kick.
constexpr float kFluxCompression = 10.0f;
// Blocks on each side of a candidate onset: 64 frames after against 128
// before, short enough to place a click within a millisecond.
constexpr size_t kRiseAfter = 2;
constexpr size_t kRiseBefore = 4;
// Audio 70 dB under the track's mean level counts as silence.
constexpr double kSilenceBelowMean = 1e-7;
constexpr double kLowBandHz = 150.0;

struct AubioDeleter {
    void operator()(aubio_pvoc_t* p) const { del_aubio_pvoc(p); }
    void operator()(aubio_specdesc_t* p) const { del_aubio_specdesc(p); }
    void operator()(fvec_t* p) const { del_fvec(p); }
    void operator()(cvec_t* p) const { del_cvec(p); }
};
template <class T>
using AubioPtr = std::unique_ptr<T, AubioDeleter>;

bool spectral_flux(const std::vector<float>& mono, std::vector<float>& flux, AnalysisProgress& progress) {
    const size_t hop = OnsetCurves::kFluxHop;
    AubioPtr<aubio_pvoc_t> pvoc(new_aubio_pvoc(kFluxWindow, hop));
    AubioPtr<aubio_specdesc_t> desc(new_aubio_specdesc("specflux", kFluxWindow));
    AubioPtr<fvec_t> in(new_fvec(hop));
    AubioPtr<cvec_t> grain(new_cvec(kFluxWindow));
    AubioPtr<fvec_t> value(new_fvec(1));
    if (!pvoc || !desc || !in || !grain || !value) return false;

    // After hop k the phase vocoder's window ends at frame (k + 1) * hop, so
    // it is centred half a window earlier: value m comes from hop m + offset.
    const size_t offset = kFluxWindow / 2 / hop - 1;
    const size_t values = (mono.size() + hop - 1) / hop;
    flux.assign(values, 0.0f);
    for (size_t k = 0; k < values + offset; ++k) {
        for (size_t i = 0; i < hop; ++i) {
            const size_t frame = k * hop + i;
            in->data[i] = frame < mono.size() ? mono[frame] : 0.0f;
        }
        aubio_pvoc_do(pvoc.get(), in.get(), grain.get());
        cvec_logmag(grain.get(), kFluxCompression);
        aubio_specdesc_do(desc.get(), grain.get(), value.get());
        if (k >= offset) flux[k - offset] = value->data[0];
        if (k % 4096 == 0) {
            if (progress.cancelled()) return false;
            progress.report(static_cast<double>(k) / static_cast<double>(values));
        }
    }
    return true;
}

}  // namespace

double OnsetCurves::flux_rate() const { return kEngineRate / static_cast<double>(kFluxHop); }

bool onset_curves(const std::vector<float>& mono, OnsetCurves& out, AnalysisProgress& progress) {
    const size_t blocks = mono.size() / OnsetCurves::kFineBlock;
    out.fine_energy.assign(blocks, 0.0f);
    out.low_energy.assign(blocks, 0.0f);
    Biquad low_first, low_second;
    low_first.set_lowpass(kLowBandHz, 0.707, kEngineRate);
    low_second.set_lowpass(kLowBandHz, 0.707, kEngineRate);
    double total = 0.0;
    for (size_t b = 0; b < blocks; ++b) {
        double sum = 0.0, low = 0.0;
        for (size_t i = 0; i < OnsetCurves::kFineBlock; ++i) {
            const float x = mono[b * OnsetCurves::kFineBlock + i];
            const double y = low_second.process(low_first.process(x));
            sum += static_cast<double>(x) * x;
            low += y * y;
        }
        out.fine_energy[b] = static_cast<float>(sum);
        out.low_energy[b] = static_cast<float>(low);
        total += sum;
    }
    out.silence_floor = blocks > 0 ? std::max(total / static_cast<double>(blocks) * kSilenceBelowMean, 1e-20) : 1e-20;
    return spectral_flux(mono, out.flux, progress);
}

namespace {

constexpr double kBlocksPerS = kEngineRate / static_cast<double>(OnsetCurves::kFineBlock);

// Calls step(block, mean power after, mean power before) for every block
// boundary within [from_s, to_s] that has both windows inside the curve.
template <class Step>
void for_each_boundary(const std::vector<float>& e, double from_s, double to_s, Step step) {
    const long first = std::max<long>(static_cast<long>(std::ceil(from_s * kBlocksPerS)), kRiseBefore);
    const long last = std::min<long>(static_cast<long>(std::floor(to_s * kBlocksPerS)),
                                     static_cast<long>(e.size()) - static_cast<long>(kRiseAfter));
    for (long n = first; n <= last; ++n) {
        double after = 0.0;
        double before = 0.0;
        for (size_t i = 0; i < kRiseAfter; ++i) after += e[static_cast<size_t>(n) + i];
        for (size_t i = 1; i <= kRiseBefore; ++i) before += e[static_cast<size_t>(n) - i];
        step(n, after / kRiseAfter, before / kRiseBefore);
    }
}

}  // namespace

Rise sharpest_rise(const OnsetCurves& curves, double from_s, double to_s) {
    const double floor = curves.silence_floor;
    Rise best;
    for_each_boundary(curves.fine_energy, from_s, to_s, [&](long n, double after, double before) {
        const double strength = std::log((after + floor) / (before + floor));
        if (strength > best.strength) {
            best.strength = strength;
            best.time_s = static_cast<double>(n) / kBlocksPerS;
        }
    });
    return best;
}

std::vector<float> rise_curve(const OnsetCurves& curves) {
    std::vector<float> rises(curves.fine_energy.size(), 0.0f);
    const double floor = curves.silence_floor;
    for_each_boundary(curves.fine_energy, 0.0, static_cast<double>(rises.size()) / kBlocksPerS,
                      [&](long n, double after, double before) {
                          rises[static_cast<size_t>(n)] =
                              static_cast<float>(std::max(0.0, std::log((after + floor) / (before + floor))));
                      });
    return rises;
}

double low_band_attack(const OnsetCurves& curves, double from_s, double to_s) {
    double best = 0.0;
    for_each_boundary(curves.low_energy, from_s, to_s,
                      [&](long, double after, double before) { best = std::max(best, after - before); });
    return best;
}

double first_sound_s(const OnsetCurves& curves) {
    const double blocks_per_s = kBlocksPerS;
    // Louder than silence by 30 dB, so a dither or a noise floor is not a sound.
    const double audible = curves.silence_floor * 1000.0;
    for (size_t b = 0; b < curves.fine_energy.size(); ++b)
        if (curves.fine_energy[b] > audible) return static_cast<double>(b) / blocks_per_s;
    return -1.0;
}

}  // namespace kelvo
