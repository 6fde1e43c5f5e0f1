// Brings every track to one loudness: the gain that moves a track's measured
// loudness to a target level. A fixed target (rather than the first track's
// level) keeps a track at the same level wherever it lands in the queue, and
// after a skip or a rebuilt queue.
//
// A quiet track is only raised as far as its peaks allow. Its gain may lift
// its peak at most kAbsorbedPeakDb over kPeakCeilingDb, which is what the
// mix's look-ahead limiter takes out without being heard; a track whose peak
// is not known is not raised at all. Lowering a track is never held back.
#pragma once

namespace kelvo {

// The level the mix is brought to by default, in LUFS (the records'
// loudness scale), as music services and DJ software play it.
constexpr double kDefaultLoudnessTargetLufs = -14.0;
constexpr double kLowestLoudnessTargetLufs = -30.0;
constexpr double kHighestLoudnessTargetLufs = -6.0;

// The mix's ceiling (dBFS) and the most a raised track's peak may pass it by.
constexpr double kPeakCeilingDb = -1.0;
// Measured on real recordings: a 1 dB overshoot leaves the limited track
// within 1 % (-40 dB) of the original times one gain; 2 dB does not.
constexpr double kAbsorbedPeakDb = 1.0;

bool loudness_target_in_range(double lufs);

// Linear gain for a track measured at `loudness_db` whose peak is `peak_db`
// (true peak, or sample peak where that is all there is; not finite:
// unknown), brought to `target_lufs`. A loudness that is missing (the
// records' -99), not finite or not a plausible music level gives 1; the
// change is bounded to +-12 dB so a wrong record cannot blast or bury a track.
float loudness_match_gain(double loudness_db, double target_lufs, double peak_db);

}  // namespace kelvo
