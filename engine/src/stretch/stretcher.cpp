#include "stretch/stretcher.h"

#include "stretch/phase_vocoder.h"
#include "stretch/rubberband_stretcher.h"

namespace kelvo {

TimeStretcher* make_stretcher(StretcherKind kind, int channels, double sample_rate) {
    if (kind == StretcherKind::RubberBand) return new RubberBandStretcher(channels, sample_rate);
    return new PhaseVocoder(channels, sample_rate);
}

}  // namespace kelvo
