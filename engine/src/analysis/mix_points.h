// Where a DJ mixes the track in and out: after its intro and at the start of
// its outro, on phrase boundaries, with the way in before the way out.
#pragma once

#include <vector>

#include "kelvo/track_features.h"

namespace kelvo {

struct MixPoints {
    int in_beat = 0;
    int out_beat = 0;
};

// `total_beats` whole beats of the grid lie in the audio.
MixPoints find_mix_points(const std::vector<Segment>& segments, int total_beats);

}  // namespace kelvo
