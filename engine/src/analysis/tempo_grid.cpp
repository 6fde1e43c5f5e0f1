#include "analysis/tempo_grid.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvo {

namespace {

// Pulses searched before folding into the dance range.
constexpr double kSearchMinBpm = 60.0;
constexpr double kSearchMaxBpm = 200.0;
constexpr double kSearchStepBpm = 0.1;
// Listeners and DJs hear dance music near this tempo; between a pulse and its
// double the one nearer to it is taken when both are as strong.
constexpr double kPreferredBpm = 122.0;
constexpr double kPreferenceWidthOctaves = 0.7;
// The low band weighs most between relatives: a kick on every beat marks
// the tempo, where hats and snares also fill the half and double.
constexpr double kFluxWeight = 0.5;
constexpr double kLowWeight = 1.5;
// Relatives of a pulse this close outside the dance range are still tried:
// the pulse itself is only known to a fraction of a percent.
constexpr double kRangeTolerance = 0.99;
// Between relatives of a pulse, the faster wins unless its beats are weaker
// by more than a factor 2^-0.4 (0.76) per doubling.
constexpr double kFasterLead = 0.4;
// Between a pulse and its double, the double is the beat when the onsets
// between its beats reach this share of those on them (weighted by the
// preferred tempo).
constexpr double kSubdivided = 0.2;
// A pulse is accented when what falls halfway between its beats is at most
// this share of what falls on them, in the flux or in the low band.
constexpr double kAccented = 0.7;
// The flux minus its local mean over this span keeps only what stands out.
constexpr double kFluxMeanSpanS = 0.3;
// An onset counts for a beat when it rises by at least e (4.3 dB) within the
// search window; the window narrows as the fit improves.
constexpr double kOnsetStrength = 1.0;
constexpr double kFitWindowsS[] = {0.045, 0.025, 0.015};
constexpr double kPolishRangeS = 0.012;
// The confidence a steady beat needs, and the fewest beats that make a
// tempo.
constexpr double kSteadyConfidence = 0.4;
// Beats between the sixteenths, where a grid placed at random lands.
constexpr double kOffGridShift = 0.37;
constexpr int kMinBeats = 6;

std::vector<double> salient_flux(const OnsetCurves& curves) {
    const std::vector<float>& f = curves.flux;
    const long half = std::max<long>(1, std::lround(kFluxMeanSpanS * curves.flux_rate() / 2));
    std::vector<double> prefix(f.size() + 1, 0.0);
    for (size_t i = 0; i < f.size(); ++i) prefix[i + 1] = prefix[i] + f[i];
    std::vector<double> out(f.size());
    const long n = static_cast<long>(f.size());
    for (long i = 0; i < n; ++i) {
        const long a = std::max<long>(0, i - half);
        const long b = std::min<long>(n, i + half + 1);
        const double mean =
            (prefix[static_cast<size_t>(b)] - prefix[static_cast<size_t>(a)]) / static_cast<double>(b - a);
        out[static_cast<size_t>(i)] = std::max(0.0, f[static_cast<size_t>(i)] - mean);
    }
    return out;
}

// Mean product of the curve with itself `lag` values later, for lags
// 0..max_lag.
std::vector<double> autocorrelation(const std::vector<double>& x, size_t max_lag) {
    std::vector<double> acf(max_lag + 1, 0.0);
    for (size_t lag = 0; lag <= max_lag && lag < x.size(); ++lag) {
        double sum = 0.0;
        for (size_t i = 0; i + lag < x.size(); ++i) sum += x[i] * x[i + lag];
        acf[lag] = sum / static_cast<double>(x.size() - lag);
    }
    return acf;
}

double at(const std::vector<double>& v, double index) {
    if (index < 0.0) return 0.0;
    const size_t i = static_cast<size_t>(index);
    if (i + 1 >= v.size()) return 0.0;
    const double frac = index - static_cast<double>(i);
    return v[i] * (1.0 - frac) + v[i + 1] * frac;
}

double preference(double bpm) {
    const double octaves = std::log2(bpm / kPreferredBpm) / kPreferenceWidthOctaves;
    return std::exp(-0.5 * octaves * octaves);
}

// The strongest periodicity of the flux, weighted toward the preferred
// tempo: a lag scores with its first four multiples, so a pulse and its
// half score alike and the preference decides between them.
double pulse_bpm(const std::vector<double>& flux, double rate) {
    const size_t max_lag = static_cast<size_t>(std::ceil(4.0 * 60.0 / kSearchMinBpm * rate)) + 2;
    const std::vector<double> acf = autocorrelation(flux, max_lag);
    double best_bpm = 0.0;
    double best = 0.0;
    for (double bpm = kSearchMinBpm; bpm <= kSearchMaxBpm; bpm += kSearchStepBpm) {
        const double lag = 60.0 / bpm * rate;
        double score = 0.0;
        for (int m = 1; m <= 4; ++m) score += at(acf, lag * m) / m;
        score *= preference(bpm);
        if (score > best) {
            best = score;
            best_bpm = bpm;
        }
    }
    while (best_bpm > 0.0 && best_bpm < kMinDanceBpm * kRangeTolerance) best_bpm *= 2.0;
    while (best_bpm > kMaxDanceBpm) best_bpm /= 2.0;
    return best_bpm;
}

struct Coherence {
    double bpm = 0.0;
    double phase = 0.0;  // in flux values
    double score = -1.0;
    int beats = 0;  // beats the score was summed over
};

// The tempo near `bpm` and the phase whose beats collect the most flux over
// the whole track: a wrong tempo drifts off the onsets and loses.
Coherence coherent_grid(const std::vector<double>& flux, double rate, double bpm, double span, double step) {
    Coherence best;
    for (double b = bpm * (1.0 - span); b <= bpm * (1.0 + span); b += step) {
        const double period = 60.0 / b * rate;
        for (double phase = 0.0; phase < period; phase += 0.5) {
            double score = 0.0;
            int beats = 0;
            for (double t = phase; t < static_cast<double>(flux.size()); t += period, ++beats) score += at(flux, t);
            if (score > best.score) best = {b, phase, score, beats};
        }
    }
    return best;
}

struct Fit {
    double first = 0.0;   // time of beat 0 of the fit, seconds
    double period = 0.0;  // seconds
    int hits = 0;
};

// Weighted least squares of onset time against beat number, over every beat
// whose predicted time has a sharp onset within `window`.
Fit refit(const OnsetCurves& curves, const Fit& grid, double duration_s, double window) {
    double sw = 0, sk = 0, st = 0, skk = 0, skt = 0;
    Fit out = grid;
    out.hits = 0;
    for (int k = 0;; ++k) {
        const double predicted = grid.first + k * grid.period;
        if (predicted > duration_s) break;
        const Rise rise = sharpest_rise(curves, predicted - window, predicted + window);
        if (rise.strength < kOnsetStrength) continue;
        const double w = rise.strength;
        sw += w;
        sk += w * k;
        st += w * rise.time_s;
        skk += w * k * k;
        skt += w * k * rise.time_s;
        ++out.hits;
    }
    const double det = sw * skk - sk * sk;
    if (out.hits >= 2 && det > 0.0) {
        out.period = (sw * skt - sk * st) / det;
        out.first = (st - out.period * sk) / sw;
    }
    return out;
}

// The last millimetre: the first beat and the period, each moved by up to
// kPolishRangeS at the track's ends, to where the onset rises summed over
// every beat are strongest. Single onsets in a dense mix scatter (a hat, a
// snare, a bass note each rise a little off the kick); their sum peaks where
// the onsets agree.
Fit polish(const OnsetCurves& curves, const Fit& fit, double duration_s) {
    const std::vector<float> rises = rise_curve(curves);
    const double blocks_per_s = kEngineRate / static_cast<double>(OnsetCurves::kFineBlock);
    const int beats = static_cast<int>((duration_s - fit.first) / fit.period);
    if (beats < 2 || rises.empty()) return fit;
    const int steps = static_cast<int>(std::ceil(kPolishRangeS * blocks_per_s));
    const auto value = [&](double t) {
        const long n = std::lround(t * blocks_per_s);
        if (n < 1 || n + 1 >= static_cast<long>(rises.size())) return 0.0;
        const size_t i = static_cast<size_t>(n);
        return 0.5 * rises[i] + 0.25 * (rises[i - 1] + rises[i + 1]);
    };
    Fit best = fit;
    double best_score = -1.0;
    for (int a = -steps; a <= steps; ++a) {
        const double first = fit.first + a / blocks_per_s;
        for (int d = -steps; d <= steps; ++d) {
            const double period = fit.period + d / blocks_per_s / beats;
            double score = 0.0;
            for (int k = 0; k <= beats; ++k) score += value(first + k * period);
            if (score > best_score) {
                best_score = score;
                best.first = first;
                best.period = period;
            }
        }
    }
    return best;
}

// Mean of the flux's peaks (the largest value within two values either side)
// at the beats of a grid.
double flux_along(const std::vector<double>& flux, double rate, double first_s, double period_s, double duration_s) {
    double sum = 0.0;
    int beats = 0;
    for (double t = first_s; t < duration_s; t += period_s, ++beats) {
        const long centre = std::lround(t * rate);
        double peak = 0.0;
        for (long i = std::max(0L, centre - 2); i <= centre + 2 && i < static_cast<long>(flux.size()); ++i)
            peak = std::max(peak, flux[static_cast<size_t>(i)]);
        sum += peak;
    }
    return beats > 0 ? sum / beats : 0.0;
}

// Rises of the low band's amplitude at the flux's rate: the kick drum's
// pulse, without the hats and snares that dominate the flux.
std::vector<double> low_band_rises(const OnsetCurves& curves) {
    const size_t per_value = OnsetCurves::kFluxHop / OnsetCurves::kFineBlock;
    std::vector<double> rises(curves.flux.size(), 0.0);
    double previous = 0.0;
    for (size_t k = 0; k < rises.size(); ++k) {
        double energy = 0.0;
        for (size_t i = 0; i < per_value && k * per_value + i < curves.low_energy.size(); ++i)
            energy += curves.low_energy[k * per_value + i];
        const double amplitude = std::sqrt(energy);
        rises[k] = std::max(0.0, amplitude - previous);
        previous = amplitude;
    }
    return rises;
}

// The autocorrelation cannot tell a pulse from its relatives at 2:1 and 3:2
// (a breakbeat's kicks repeat every beat and a half, a backbeat's snares every
// two beats). Each relative in the dance range is scored by the onset
// strength its best-placed beats collect per beat, in the flux and in the
// low band, each against the best relative: beats that fall on nothing pull a
// wrong relative down. Faster relatives get a small lead, so that a grid at
// half the tempo, whose beats are as strong but miss every other kick, loses
// to the full tempo.
double strongest_relative(const std::vector<double>& flux, const std::vector<double>& low, double rate, double bpm) {
    struct Candidate {
        double bpm, flux, low;
    };
    std::vector<Candidate> candidates;
    double most_flux = 0.0, most_low = 0.0;
    for (const double ratio : {1.0, 2.0, 0.5, 1.5, 2.0 / 3.0, 3.0, 1.0 / 3.0}) {
        const double candidate = bpm * ratio;
        if (candidate < kMinDanceBpm * kRangeTolerance || candidate > kMaxDanceBpm / kRangeTolerance) continue;
        const Coherence by_flux = coherent_grid(flux, rate, candidate, 0.004, 0.02);
        const Coherence by_low = coherent_grid(low, rate, by_flux.bpm, 0.0, 1.0);
        if (by_flux.beats == 0 || by_low.beats == 0) continue;
        candidates.push_back({by_flux.bpm, by_flux.score / by_flux.beats, by_low.score / by_low.beats});
        most_flux = std::max(most_flux, candidates.back().flux);
        most_low = std::max(most_low, candidates.back().low);
    }
    double best_bpm = bpm;
    double best = -1.0;
    for (const Candidate& c : candidates) {
        const double strength = kFluxWeight * (most_flux > 0.0 ? c.flux / most_flux : 0.0) +
                                kLowWeight * (most_low > 0.0 ? c.low / most_low : 0.0);
        const double score = strength * std::pow(c.bpm, kFasterLead);
        if (score > best) {
            best = score;
            best_bpm = c.bpm;
        }
    }
    while (best_bpm < kMinDanceBpm * kRangeTolerance) best_bpm *= 2.0;
    while (best_bpm > kMaxDanceBpm / kRangeTolerance) best_bpm /= 2.0;
    return best_bpm;
}

// What sounds between the beats of a pulse, against what sounds on them:
// halfway between in the flux and in the low band, and a quarter of a beat
// from the beats in the flux.
struct Subdivision {
    double middle = 0.0;
    double quarters = 0.0;
    double low_middle = 0.0;
};

Subdivision subdivision(const std::vector<double>& flux, const std::vector<double>& low, double rate, double bpm) {
    const Coherence grid = coherent_grid(flux, rate, bpm, 0.0, 1.0);
    const double duration_s = static_cast<double>(flux.size()) / rate;
    const double period_s = 60.0 / grid.bpm;
    const auto along = [&](const std::vector<double>& curve, double beats) {
        return flux_along(curve, rate, grid.phase / rate + beats * period_s, period_s, duration_s);
    };
    // Where nothing sounds on the beats, nothing sets them apart either.
    const auto relative = [](double x, double on) { return on > 0.0 ? x / on : 1.0; };
    const double on = along(flux, 0.0);
    Subdivision s;
    s.middle = relative(along(flux, 0.5), on);
    s.quarters = relative((along(flux, 0.25) + along(flux, 0.75)) / 2.0, on);
    s.low_middle = relative(along(low, 0.5), along(low, 0.0));
    return s;
}

// A pulse and its double collect much the same onset strength per beat (the
// slower grid hits the same kicks and snares and skips the emptier beats),
// so strength alone cannot choose between them; the subdivision can. Music
// with a beat fills the middle between its beats (hats, off-beat bass, the
// snare of a backbeat) more than the moments around it. Onsets there make
// the faster pulse the beat (a backbeat or a breakbeat would otherwise be
// heard at half speed); a faster pulse with nothing between its beats (the
// hats on every eighth of a half-time groove) is the subdivision of the
// slower one, when the slower one's beats are accented (its kick and snare
// strike harder than what falls between them: a bare click on every beat
// has no slower pulse). The preference for the usual dance tempo scales the
// evidence for the faster pulse: less of it moves the tempo toward 122 bpm.
double octave(const std::vector<double>& flux, const std::vector<double>& low, double rate, double bpm) {
    const auto in_range = [](double b) {
        return b >= kMinDanceBpm * kRangeTolerance && b <= kMaxDanceBpm / kRangeTolerance;
    };
    const auto subdivided = [&](double faster, double slower) {
        const Subdivision s = subdivision(flux, low, rate, faster);
        return (s.middle - s.quarters) * preference(faster) / preference(slower) >= kSubdivided;
    };
    const auto accented = [&](double slower) {
        const Subdivision s = subdivision(flux, low, rate, slower);
        return std::min(s.middle, s.low_middle) <= kAccented;
    };
    if (in_range(2.0 * bpm) && subdivided(2.0 * bpm, bpm)) return 2.0 * bpm;
    if (in_range(bpm / 2.0) && !subdivided(bpm, bpm / 2.0) && accented(bpm / 2.0)) return bpm / 2.0;
    return bpm;
}

// The pulse of the flux may be the off-beats (hats and bass notes between
// the kicks are often the sharpest onsets): of the two phases half a beat
// apart, the beat is the one where the low band strikes harder. Each attack
// counts on a log scale against the mean, so that a loud bass on some
// off-beats does not outweigh a kick on every beat.
double on_the_beat(const OnsetCurves& curves, double phase_s, double period, double duration_s) {
    const double window = kFitWindowsS[0];
    std::vector<double> on, off;
    double mean = 0.0;
    for (double t = phase_s; t < duration_s; t += period) {
        on.push_back(low_band_attack(curves, t - window, t + window));
        off.push_back(low_band_attack(curves, t + period / 2 - window, t + period / 2 + window));
        mean += on.back() + off.back();
    }
    if (on.empty() || mean <= 0.0) return phase_s;
    mean /= static_cast<double>(2 * on.size());
    double on_score = 0.0, off_score = 0.0;
    for (size_t i = 0; i < on.size(); ++i) {
        on_score += std::log1p(on[i] / mean);
        off_score += std::log1p(off[i] / mean);
    }
    return off_score > on_score ? phase_s + period / 2 : phase_s;
}

}  // namespace

TempoGrid find_tempo_grid(const OnsetCurves& curves, double duration_s) {
    TempoGrid result;
    const double sound_s = first_sound_s(curves);
    if (sound_s < 0.0 || curves.flux.size() < 16) return result;
    const std::vector<double> flux = salient_flux(curves);
    const double rate = curves.flux_rate();
    const double bpm = pulse_bpm(flux, rate);
    if (bpm <= 0.0) return result;

    const std::vector<double> low = low_band_rises(curves);
    const double relative = strongest_relative(flux, low, rate, bpm);
    Coherence grid = coherent_grid(flux, rate, octave(flux, low, rate, relative), 0.012, 0.02);
    grid = coherent_grid(flux, rate, grid.bpm, 0.0004, 0.002);

    Fit fit;
    fit.period = 60.0 / grid.bpm;
    fit.first = on_the_beat(curves, grid.phase / rate, fit.period, duration_s);
    for (const double window : kFitWindowsS) {
        const Fit next = refit(curves, fit, duration_s, window);
        if (next.hits < kMinBeats) return result;
        fit = next;
        fit.first -= std::floor(fit.first / fit.period) * fit.period;
    }
    fit = polish(curves, fit, duration_s);
    // How much more the flux holds on the grid's beats than between its
    // sixteenths: onsets at random moments fill both alike, music with a beat
    // plays on its grid.
    const double on = flux_along(flux, rate, fit.first, fit.period, duration_s);
    const double between = flux_along(flux, rate, fit.first + kOffGridShift * fit.period, fit.period, duration_s);
    result.confidence = on > 0.0 ? std::clamp((on - between) / on, 0.0, 1.0) : 0.0;
    const double bpm_fit = 60.0 / fit.period;
    if (result.confidence < kSteadyConfidence || fit.hits < kMinBeats || bpm_fit < kMinDanceBpm * 0.9 ||
        bpm_fit > kMaxDanceBpm * 1.1)
        return result;

    // Beat 0 is the first beat of the grid at which there is sound.
    double first = fit.first;
    const double earliest = sound_s - kFitWindowsS[0];
    first += std::ceil((earliest - first) / fit.period) * fit.period;
    result.steady = true;
    result.bpm = bpm_fit;
    result.first_beat_s = first;
    return result;
}

}  // namespace kelvo
