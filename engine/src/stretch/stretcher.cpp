#include "stretcher.h"

#include "phase_vocoder.h"
#include "rubberband_stretcher.h"

namespace kelvo {

TimeStretcher* make_stretcher(StretcherKind kind, int channels, double sample_rate) {
    if (kind == StretcherKind::RubberBand) return new RubberBandStretcher(channels, sample_rate);
    return new PhaseVocoder(channels, sample_rate);
}

}  // namespace kelvo
