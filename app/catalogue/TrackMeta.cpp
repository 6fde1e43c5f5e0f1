/*
 * Refreshes the display fields from the analysis record, overwriting what they held.
 */
#include "catalogue/TrackMeta.h"

namespace quorvel {

// Call after changing `features`; `duration` must be set separately, as takeCloudTrack does.
void TrackMeta::takeSummaryFromFeatures() {
    title = features.title;
    artist = features.artist;
    bpm = features.bpm;
    firstBeat = features.first_beat_s;
    camelot = features.camelot;
    energy = features.energy;
    loudDb = features.loudness_db;
    mixIn = features.mix_in_beat;
    mixOut = features.mix_out_beat;
    measured = features.measured();
}

}  // namespace quorvel
