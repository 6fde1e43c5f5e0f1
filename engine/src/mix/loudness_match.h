// Brings every track to one loudness: the gain that moves a track's measured
// loudness to a fixed target level. A fixed target (rather than the first
// track's level) keeps a track at the same level wherever it lands in the
// queue, and after a skip or a rebuilt queue.
#pragma once

namespace kelvo {

// The level the mix is brought to, in the records' loudness scale (dB).
constexpr double kLoudnessTargetDb = -9.0;

// Linear gain for a track measured at `loudness_db`. A value that is missing
// (the records' -99), not finite or not a plausible music level gives 1; the
// change is bounded to +-12 dB so a wrong record cannot blast or bury a track.
float loudness_match_gain(double loudness_db);

}  // namespace kelvo
