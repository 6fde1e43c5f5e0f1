// Where sounds begin. A coarse spectral-flux curve shows the pulse of the
// music; a fine energy curve then places single onsets to the millisecond.
#pragma once

#include <cstddef>
#include <vector>

#include "analysis/analysis_input.h"

namespace kelvo {

struct OnsetCurves {
    // Frames between flux values; value k describes the audio centred on
    // frame k * kFluxHop.
    static constexpr size_t kFluxHop = 256;
    // Frames per fine energy value.
    static constexpr size_t kFineBlock = 32;

    std::vector<float> flux;
    std::vector<float> fine_energy;  // sum of squares per block
    std::vector<float> low_energy;   // the same below 150 Hz
    // Below this block energy the audio counts as silent.
    double silence_floor = 0.0;

    double flux_rate() const;  // values per second
};

struct Rise {
    double time_s = 0.0;
    // Natural log of the energy ratio across the onset; 0 when nothing rises.
    double strength = 0.0;
};

// Both curves of a mono signal. Returns false when cancelled.
bool onset_curves(const std::vector<float>& mono, OnsetCurves& out, AnalysisProgress& progress);

// The sharpest energy rise that begins within [from_s, to_s].
Rise sharpest_rise(const OnsetCurves& curves, double from_s, double to_s);

// The strength of sharpest_rise at every block boundary (0 where nothing
// rises), one value per fine block.
std::vector<float> rise_curve(const OnsetCurves& curves);

// The largest rise in low-band energy (power after minus power before) that
// begins within [from_s, to_s]: kicks on the beat make it, hats between beats
// do not.
double low_band_attack(const OnsetCurves& curves, double from_s, double to_s);

// Time of the first block louder than the silence floor, or a negative value
// for silent audio.
double first_sound_s(const OnsetCurves& curves);

}  // namespace kelvo
