// Finds where kicks start in rendered audio, beat by beat: the ear follows
// the kick, so this is what "on the beat" means for a mix.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace kelvo_test {

// The low band of the mono mix (150 Hz low-pass): kick and bass, with the
// pads, hats and claps of the demonstration tracks filtered away.
std::vector<float> kick_band(const std::vector<float>& stereo);

// Where the kick expected at `grid_frame` starts, in frames relative to it,
// when a clear one starts within `reach` frames either side: the first frame
// above a tenth of the range's peak after 10 ms below that level, followed
// within 10 ms by half the peak. A bass note that runs into the range, or a
// faint smear, is no clear onset.
std::optional<double> kick_onset_offset(const std::vector<float>& band, double grid_frame, double reach);

}  // namespace kelvo_test
