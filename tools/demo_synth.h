// Synthesises one demonstration track from its analysis record: dance music
// in G minor whose kicks fall exactly on the record's beat grid and whose
// arrangement follows the record's segments.
#pragma once

#include <vector>

#include "kelvo/track_features.h"

namespace quorvel_demo {

// Interleaved stereo at 44,100 Hz, round(duration_s * 44100) frames, peak
// at -1.5 dBFS. `style` (any int) picks the chord progression and arpeggio
// so that tracks from one seed do not sound alike.
std::vector<float> synthesise_demo_track(const kelvo::TrackFeatures& record, int style);

}  // namespace quorvel_demo
