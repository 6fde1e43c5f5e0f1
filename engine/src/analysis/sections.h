// The track's sections on phrase boundaries: where the loudness or the bass
// changes, counted in whole phrases of the beat grid, each labelled by its
// place in the track and its energy against the rest.
#pragma once

#include <vector>

#include "analysis/loudness.h"
#include "analysis/low_band.h"
#include "kelvo/track_features.h"

namespace kelvo {

// Beats per phrase, the step every section boundary lies on.
constexpr int kPhraseBeats = 8;

// `low_level` holds one relative low-band level per beat of `grid`.
std::vector<Segment> find_sections(const BeatGridView& grid, const LoudnessCurve& loudness,
                                   const std::vector<double>& low_level);

}  // namespace kelvo
