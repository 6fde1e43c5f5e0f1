#include "analysis/key_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "common/fft.h"
#include "kelvo/engine_rate.h"

namespace kelvo {

namespace {

// 5.4 Hz bins separate the semitones down to about 90 Hz.
constexpr size_t kWindow = 8192;
constexpr double kLowestHz = 110.0;
// Above this the overtones of the chords outweigh their notes.
constexpr double kHighestHz = 1000.0;
// Beats of a phrase whose first bar is weighed as its opening harmony.
constexpr double kHomePhraseBeats = 16.0;
constexpr double kOpeningBeats = 4.0;
// How much the opening harmony counts beside the whole track's chroma.
constexpr double kOpeningWeight = 1.5;
// A lead of this much over the runner-up key is full confidence.
constexpr double kClearMargin = 0.25;
constexpr double kPi = 3.14159265358979323846;

using Chroma = std::array<double, 12>;

// Weights of the scale degrees from the tonic up. Pop and dance music in
// minor keys lives in the natural minor, with its flat seventh and sixth, so
// those weigh as much as the other diatonic degrees; the major profile is its
// mirror, with the leading tone a little lower.
constexpr Chroma kMajorProfile{1.0, 0.1, 0.5, 0.1, 0.7, 0.5, 0.1, 0.8, 0.1, 0.5, 0.15, 0.35};
constexpr Chroma kMinorProfile{1.0, 0.1, 0.45, 0.75, 0.1, 0.5, 0.1, 0.8, 0.5, 0.15, 0.55, 0.2};

double correlation(const Chroma& chroma, const Chroma& profile, int tonic) {
    double mean_c = 0, mean_p = 0;
    for (int i = 0; i < 12; ++i) {
        mean_c += chroma[static_cast<size_t>(i)] / 12.0;
        mean_p += profile[static_cast<size_t>(i)] / 12.0;
    }
    double num = 0, var_c = 0, var_p = 0;
    for (int i = 0; i < 12; ++i) {
        const double c = chroma[static_cast<size_t>((i + tonic) % 12)] - mean_c;
        const double p = profile[static_cast<size_t>(i)] - mean_p;
        num += c * p;
        var_c += c * c;
        var_p += p * p;
    }
    return var_c > 0 && var_p > 0 ? num / std::sqrt(var_c * var_p) : 0.0;
}

// Adds the spectral peaks of one frame to `chroma`, each at the pitch class
// nearest its interpolated frequency. Peaks alone leave out the broadband
// floor of drums.
void add_frame(const std::vector<double>& power, Chroma& chroma) {
    const double bin_hz = kEngineRate / static_cast<double>(kWindow);
    const size_t first = static_cast<size_t>(kLowestHz / bin_hz);
    const size_t last = static_cast<size_t>(kHighestHz / bin_hz);
    Chroma frame{};
    double total = 0.0;
    for (size_t k = first; k <= last; ++k) {
        if (power[k] <= power[k - 1] || power[k] < power[k + 1]) continue;
        const double a = std::sqrt(power[k - 1]), b = std::sqrt(power[k]), c = std::sqrt(power[k + 1]);
        const double denom = a - 2 * b + c;
        const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
        const double hz = (static_cast<double>(k) + shift) * bin_hz;
        const double midi = 69.0 + 12.0 * std::log2(hz / 440.0);
        const int pc = static_cast<int>(std::lround(midi)) % 12;
        const double weight = std::sqrt(b);
        frame[static_cast<size_t>((pc + 12) % 12)] += weight;
        total += weight;
    }
    if (total <= 0.0) return;
    // Each frame counts alike, so quiet passages are not drowned by loud ones.
    for (size_t i = 0; i < 12; ++i) chroma[i] += frame[i] / total;
}

// How well the harmony at the phrase openings is the key's tonic chord: the
// share of the chroma on its three notes, plus the share on the tonic alone
// (the root, which the bass plays).
double tonic_chord_share(const Chroma& chroma, int tonic, bool minor) {
    double total = 0.0;
    for (const double c : chroma) total += c;
    if (total <= 0.0) return 0.0;
    const int third = minor ? 3 : 4;
    const double root = chroma[static_cast<size_t>(tonic % 12)];
    return (2.0 * root + chroma[static_cast<size_t>((tonic + third) % 12)] +
            chroma[static_cast<size_t>((tonic + 7) % 12)]) /
           total;
}

bool opens_phrase(const KeyGrid& grid, double time_s) {
    if (!grid.known || grid.bpm <= 0.0) return false;
    const double beat = (time_s - grid.first_beat_s) * grid.bpm / 60.0;
    return beat >= 0.0 && std::fmod(beat, kHomePhraseBeats) < kOpeningBeats;
}

}  // namespace

std::string camelot_code(int tonic, bool minor) {
    // Minor keys share the number of their relative major, three semitones up.
    const int major_tonic = ((minor ? tonic + 3 : tonic) % 12 + 12) % 12;
    const int fifths_from_c = (major_tonic * 7) % 12;
    const int number = (fifths_from_c + 7) % 12 + 1;  // C major is 8B
    return std::to_string(number) + (minor ? "A" : "B");
}

bool estimate_key(const std::vector<float>& mono, const KeyGrid& grid, KeyEstimate& out, AnalysisProgress& progress) {
    const Fft fft(kWindow);
    std::vector<double> window(kWindow), re(kWindow), im(kWindow), power(kWindow / 2 + 1);
    for (size_t i = 0; i < kWindow; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / kWindow);
    Chroma chroma{}, opening{};
    const size_t frames = mono.size() / kWindow;
    for (size_t f = 0; f < frames; ++f) {
        if (f % 64 == 0) {
            if (progress.cancelled()) return false;
            progress.report(static_cast<double>(f) / static_cast<double>(frames));
        }
        const float* x = mono.data() + f * kWindow;
        for (size_t i = 0; i < kWindow; ++i) {
            re[i] = window[i] * x[i];
            im[i] = 0.0;
        }
        fft.forward(re.data(), im.data());
        for (size_t k = 0; k < power.size(); ++k) power[k] = re[k] * re[k] + im[k] * im[k];
        const double centre_s = (static_cast<double>(f) + 0.5) * kWindow / kEngineRate;
        add_frame(power, opens_phrase(grid, centre_s) ? opening : chroma);
    }
    for (size_t i = 0; i < 12; ++i) chroma[i] += opening[i];
    double best = -2.0, second = -2.0;
    KeyEstimate estimate;
    for (int tonic = 0; tonic < 12; ++tonic) {
        for (const bool minor : {false, true}) {
            const double r = correlation(chroma, minor ? kMinorProfile : kMajorProfile, tonic) +
                             kOpeningWeight * tonic_chord_share(opening, tonic, minor);
            if (r > best) {
                second = best;
                best = r;
                estimate.camelot = camelot_code(tonic, minor);
            } else if (r > second) {
                second = r;
            }
        }
    }
    if (best <= 0.0 || !(std::accumulate(chroma.begin(), chroma.end(), 0.0) > 0.0)) {
        out = KeyEstimate{};
        return true;
    }
    // A clear winner over the runner-up (often the relative or a neighbouring
    // key) is what makes the key trustworthy.
    estimate.confidence = std::clamp((best - second) / kClearMargin, 0.0, 1.0);
    out = estimate;
    return true;
}

}  // namespace kelvo
