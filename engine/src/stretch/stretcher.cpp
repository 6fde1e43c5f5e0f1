/*
 * Turns a kind into a concrete stretcher, which the caller owns and drives through the base
 * interface.
 */
#include "stretch/stretcher.h"

#include "stretch/phase_vocoder.h"
#include "stretch/rubberband_stretcher.h"

namespace kelvo {

std::unique_ptr<TimeStretcher> make_stretcher(StretcherKind kind, int channels, double sample_rate) {
    if (kind == StretcherKind::RubberBand) return std::make_unique<RubberBandStretcher>(channels, sample_rate);
    // No kind is rejected, so the result is never null.
    return std::make_unique<PhaseVocoder>(channels, sample_rate);
}

}  // namespace kelvo
