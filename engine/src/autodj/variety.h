// Auto-DJ's choice of the track to follow a mix so far: the best-ranked
// (rank_next) of the tracks that keep the mix varied.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "autodj/ranking.h"
#include "kelvo/track_features.h"

namespace kelvo {

// A track of the mix is "recent" while it is among the last 20 of the mix or
// began within the last hour of it, whichever covers fewer tracks; a track's
// time is the part of it a mix plays (its start beat to its mix-out beat at
// its own tempo, or its whole length without a grid).
constexpr int kRecentTracks = 20;
constexpr double kRecentSeconds = 3600.0;

// Tracks a pick leaves out besides those the rules below leave out: a flag
// per track of the features (a list shorter than them flags none after it).
struct PickExclusions {
    // Never picked: a track withdrawn from the library, or one the queue
    // holds still to come.
    std::vector<bool> barred;
    // Left out while others remain: a pick the listener took out of the
    // queue, which would otherwise come straight back in its place.
    std::vector<bool> declined;
};

// `played` lists the mix's tracks oldest first (indices into `features`),
// those queued but not heard yet included; the pick follows its last one.
// Leaves out, while others remain:
// 1. the recent tracks (when every other track is recent, the most recent
//    ones only, as many as must be, so the track heard longest ago comes back
//    first);
// 2. among those left, a track by the artist of the last one (a non-empty
//    artist, byte for byte), unless only such tracks are left.
// The rest are ranked by rank_next against the last track, with
// `recent_artists` for its artist penalty, which still marks down an artist
// of the last three tracks among the tracks left. False when no other track
// can follow; else `index` and `scored` name the pick. `excluded` leaves out
// more before any of that; `energy_aim` goes to rank_next.
bool pick_varied_next(const std::vector<TrackFeatures>& features, const std::vector<int>& played,
                      const std::vector<std::string>& recent_artists, double max_gap, int& index,
                      ScoredCandidate& scored, const PickExclusions& excluded = {},
                      std::optional<double> energy_aim = std::nullopt);

// The seconds of a track a mix plays.
double played_seconds(const TrackFeatures& f);

}  // namespace kelvo
