/*
 * Feeds the track through libebur128 in steps of a tenth of a second, stores the momentary power
 * at each step, then reads the integrated loudness and the true peak. The curve's range methods
 * work on the stored values alone and need no audio. Values are kept as power, not LUFS, because a
 * mean level has to be averaged as power and converted last. Silence becomes a finite floor
 * instead of minus infinity.
 */
#include "analysis/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "kelvo/engine_rate.h"

namespace kelvo {

namespace {

struct MeterDeleter {
    void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};

// LUFS of a mean-square K-weighted power, as the standard defines it.
double lufs_of_power(double power) {
    return power > 0.0 ? std::max(kSilentLoudnessDb, -0.691 + 10.0 * std::log10(power)) : kSilentLoudnessDb;
}

// Inverse of lufs_of_power above its floor: -0.691 LUFS gives 1.0 and -10.691 gives 0.1.
double power_of_lufs(double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); }

// Blocks under this are silence to the integrated loudness, and to a body.
constexpr double kAbsoluteGateLufs = -70.0;

}  // namespace

std::pair<size_t, size_t> LoudnessCurve::steps_between(double from_s, double to_s) const {
    const long n = static_cast<long>(momentary_power.size());
    // Value i covers the 400 ms ending at (i + 1) steps: it is centred two
    // steps earlier than it is stored.
    const long a = std::clamp<long>(std::lround(from_s / kStepS) + 1, 0, n);
    // Both ends are clamped to the stored values, and a reversed range comes back empty. For 0 s
    // to 1 s the result is [1, 11); value 11, the first left out, covers 0.8 s to 1.2 s and so is
    // centred on 1 s.
    const long b = std::clamp<long>(std::lround(to_s / kStepS) + 1, 0, n);
    return {static_cast<size_t>(a), static_cast<size_t>(std::max(a, b))};
}

double LoudnessCurve::lufs_between(double from_s, double to_s) const {
    const auto [a, b] = steps_between(from_s, to_s);
    // Also keeps the division below from dividing by zero.
    if (b <= a) return kSilentLoudnessDb;
    double sum = 0.0;
    for (size_t i = a; i < b; ++i) sum += momentary_power[i];
    return lufs_of_power(sum / static_cast<double>(b - a));
}

double LoudnessCurve::body_lufs_between(double from_s, double to_s) const {
    const auto [a, b] = steps_between(from_s, to_s);
    std::vector<double> audible;
    audible.reserve(b - a);
    for (size_t i = a; i < b; ++i)
        if (momentary_power[i] > power_of_lufs(kAbsoluteGateLufs)) audible.push_back(momentary_power[i]);
    if (audible.empty()) return kSilentLoudnessDb;
    const auto louder_half = audible.begin() + static_cast<std::ptrdiff_t>(audible.size() / 2);
    // Only the split matters, so a partial sort is enough: everything from louder_half on is at
    // least as loud as what precedes it. Of five blocks the three loudest are averaged, and a
    // single block counts as its own half.
    std::nth_element(audible.begin(), louder_half, audible.end());
    double sum = 0.0;
    for (auto it = louder_half; it != audible.end(); ++it) sum += *it;
    return lufs_of_power(sum / static_cast<double>(audible.end() - louder_half));
}

bool measure_loudness(const float* stereo, size_t frames, LoudnessCurve& out, std::string& error,
                      AnalysisProgress& progress) {
    // Each mode enables one of the readings below: integrated, momentary and true peak. The
    // deleter frees the meter on every return path.
    std::unique_ptr<ebur128_state, MeterDeleter> meter(
        ebur128_init(2, static_cast<unsigned long>(kEngineRate), EBUR128_MODE_I | EBUR128_MODE_M | EBUR128_MODE_TRUE_PEAK));
    if (!meter) {
        error = "cannot set up the loudness meter";
        return false;
    }
    const size_t step = static_cast<size_t>(LoudnessCurve::kStepS * kEngineRate);
    out.momentary_power.clear();
    out.momentary_power.reserve(frames / step + 1);
    for (size_t at = 0; at < frames; at += step) {
        const size_t n = std::min(step, frames - at);
        if (ebur128_add_frames_float(meter.get(), stereo + 2 * at, n) != EBUR128_SUCCESS) {
            error = "the loudness meter rejected the audio";
            return false;
        }
        double momentary = 0.0;
        ebur128_loudness_momentary(meter.get(), &momentary);
        // The meter reports silence as minus infinity, which is stored as zero power.
        out.momentary_power.push_back(std::isfinite(momentary) ? power_of_lufs(momentary) : 0.0);
        if (out.momentary_power.size() % 256 == 0) {
            // Polled every 256 steps, or 25.6 s of audio. The error stays unset here;
            // analyse_track supplies the cancellation text.
            if (progress.cancelled()) return false;
            progress.report(static_cast<double>(at) / static_cast<double>(frames));
        }
    }
    double integrated = 0.0;
    if (ebur128_loudness_global(meter.get(), &integrated) != EBUR128_SUCCESS || !std::isfinite(integrated))
        integrated = kSilentLoudnessDb;
    out.integrated_lufs = std::max(kSilentLoudnessDb, integrated);
    double peak = 0.0;
    for (unsigned int channel = 0; channel < 2; ++channel) {
        double p = 0.0;
        // The library gives the peak as linear amplitude, and the louder channel counts: 1.0
        // becomes 0 dBTP, 0.5 about -6.
        if (ebur128_true_peak(meter.get(), channel, &p) == EBUR128_SUCCESS && std::isfinite(p)) peak = std::max(peak, p);
    }
    out.true_peak_db = peak > 0.0 ? std::max(kSilentLoudnessDb, 20.0 * std::log10(peak)) : kSilentLoudnessDb;
    return true;
}

// -14 LUFS gives 6.2; the upper limit of 10 is reached at -6.4 LUFS.
double energy_from_lufs(double lufs) { return std::clamp(13.2 + 0.5 * lufs, 0.0, 10.0); }

}  // namespace kelvo
