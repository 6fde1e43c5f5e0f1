/*
 * Measures the bass of each beat and reduces it to a level at either end of the track. The mono
 * mix passes once, front to back, through a low-pass filter while power is summed per beat; the
 * off-beat power is then scaled by the track's own loud beats, and the first and last beats of
 * that curve are averaged. The result is therefore relative to the track, not an absolute level.
 */
#include "analysis/low_band.h"

#include <algorithm>
#include <cmath>

#include "common/beats.h"
#include "dsp/biquad.h"

namespace kelvo {

namespace {

constexpr double kLowCutoffHz = 150.0;
// The off-beat window as fractions of a beat: at 120 BPM it runs from 0.25 s to 0.475 s after the
// beat.
constexpr double kOffbeatFrom = 0.5;
constexpr double kOffbeatTo = 0.95;
constexpr double kLoudBassPercentile = 0.9;

}  // namespace

LowBandBeats low_band_beats(const std::vector<float>& mono, const BeatGridView& grid) {
    LowBandBeats out;
    out.whole.assign(static_cast<size_t>(std::max(0, grid.beats)), 0.0);
    out.offbeat = out.whole;
    if (out.whole.empty() || grid.bpm <= 0.0) return out;
    // Two sections for a 24 dB slope: the mids of pads and snares stay out.
    Biquad first, second;
    first.set_lowpass(kLowCutoffHz, 0.707, kEngineRate);
    second.set_lowpass(kLowCutoffHz, 0.707, kEngineRate);
    // Clamped to the audio at both ends, so a beat wholly outside it has no frames and gets zero
    // power.
    const auto frame_of = [&](double beat) {
        return std::min(mono.size(),
                        static_cast<size_t>(std::max(0.0, beat_start_frame(beat, grid.bpm, grid.first_beat_s))));
    };
    size_t at = 0;
    for (size_t b = 0; b < out.whole.size(); ++b) {
        const double beat = static_cast<double>(b);
        const size_t start = frame_of(beat), off_from = frame_of(beat + kOffbeatFrom),
                     off_to = frame_of(beat + kOffbeatTo), end = frame_of(beat + 1.0);
        // Samples ahead of the first beat are filtered and discarded, so the filter state is
        // already settled on the music when summing starts.
        for (; at < start; ++at) second.process(first.process(mono[at]));
        double whole = 0.0, offbeat = 0.0;
        for (; at < end; ++at) {
            const double y = second.process(first.process(mono[at]));
            whole += y * y;
            if (at >= off_from && at < off_to) offbeat += y * y;
        }
        out.whole[b] = end > start ? whole / static_cast<double>(end - start) : 0.0;
        out.offbeat[b] = off_to > off_from ? offbeat / static_cast<double>(off_to - off_from) : 0.0;
    }
    return out;
}

std::vector<double> relative_low_level(const LowBandBeats& beats) {
    std::vector<double> level(beats.offbeat.size(), 0.0);
    if (level.empty()) return level;
    std::vector<double> sorted = beats.whole;
    // The index is rounded down: ten beats give 8, the second loudest.
    const size_t at = static_cast<size_t>(kLoudBassPercentile * static_cast<double>(sorted.size() - 1));
    // This reorders its input, hence the copy; the levels below must stay in beat order.
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(at), sorted.end());
    const double reference = sorted[at];
    if (reference <= 0.0) return level;
    // The root turns a power ratio into an amplitude ratio: a quarter of the reference power gives
    // 0.5.
    for (size_t i = 0; i < level.size(); ++i) level[i] = std::min(1.0, std::sqrt(beats.offbeat[i] / reference));
    return level;
}

LowEnds low_band_ends(const std::vector<double>& level, int window_beats) {
    LowEnds ends;
    // On a short track the two windows overlap: with ten beats and a window of eight they cover
    // beats 0 to 7 and 2 to 9.
    const size_t n = std::min(level.size(), static_cast<size_t>(std::max(1, window_beats)));
    if (n == 0) return ends;
    for (size_t i = 0; i < n; ++i) {
        ends.low_in += level[i] / static_cast<double>(n);
        ends.low_out += level[level.size() - n + i] / static_cast<double>(n);
    }
    return ends;
}

}  // namespace kelvo
