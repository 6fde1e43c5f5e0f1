/*
 * Reduces interleaved stereo to one filtered mono band, then searches a stretch of that band for a
 * loud attack out of quiet. The band is computed once per render and can serve the search for
 * every beat. Thresholds scale with the peak of the stretch searched, so a faded kick is judged
 * like a full one.
 */
#include "kick_onsets.h"

#include <algorithm>
#include <cmath>

#include "dsp/biquad.h"
#include "kelvo/engine_rate.h"

namespace kelvo_test {

namespace {
using kelvo::kEngineRate;
constexpr double kKickBandHz = 150.0;
constexpr double kOnsetFraction = 0.1;
constexpr double kBodyFraction = 0.5;
constexpr long long kTenMs = static_cast<long long>(kEngineRate / 100.0);  // frames
}  // namespace

std::vector<float> kick_band(const std::vector<float>& stereo) {
    kelvo::Biquad filter;
    filter.set_lowpass(kKickBandHz, M_SQRT1_2, kEngineRate);
    std::vector<float> band(stereo.size() / 2);
    for (size_t f = 0; f < band.size(); ++f) band[f] = filter.process(0.5f * (stereo[2 * f] + stereo[2 * f + 1]));
    return band;
}

std::optional<double> kick_onset_offset(const std::vector<float>& band, double grid_frame, double reach) {
    const long long size = static_cast<long long>(band.size());
    const long long from = std::max(0LL, std::llround(grid_frame - reach));
    // The end is exclusive; the added 1 keeps the last frame within reach.
    const long long to = std::min(size, std::llround(grid_frame + reach) + 1);
    if (from >= to) return std::nullopt;
    const auto level = [&](long long f) { return std::fabs(static_cast<double>(band[static_cast<size_t>(f)])); };

    double peak = 0.0;
    for (long long f = from; f < to; ++f) peak = std::max(peak, level(f));
    if (peak <= 0.0) return std::nullopt;
    const double onset_level = kOnsetFraction * peak;

    // The quiet stretch may begin before the range; before the audio counts as quiet.
    long long quiet = 0;
    // Looks back at most 10 ms, so that a kick on the very first frame of the range can still
    // qualify.
    for (long long f = from - 1; f >= from - kTenMs && (f < 0 || level(f) < onset_level); --f) ++quiet;
    for (long long f = from; f < to; ++f) {
        if (level(f) < onset_level) {
            ++quiet;
            continue;
        }
        if (quiet >= kTenMs) {
            double body = 0.0;
            for (long long g = f; g < std::min(f + kTenMs, size); ++g) body = std::max(body, level(g));
            if (body >= kBodyFraction * peak) return static_cast<double>(f) - grid_frame;
        }
        // A loud frame that gave no onset ends the quiet run, so another 10 ms of quiet must pass
        // first.
        quiet = 0;
    }
    return std::nullopt;
}

}  // namespace kelvo_test
