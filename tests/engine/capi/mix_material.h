// Tracks for long runs of the streaming player (the soak test and the player
// benchmark): the seed's two demonstration tracks, synthesised and decoded
// afresh, and synthetic kick-and-hat tracks at other tempi, some of them
// unmeasured. All audio stays below full scale, so that anything the player
// pushes to the limiter's ceiling is its own doing.
#pragma once

#include <string>
#include <vector>

#include "kelvo/kelvo.h"
#include "kelvo/track_features.h"

namespace kelvo_mix_material {

struct MixTrack {
    std::string id;
    std::vector<float> stereo;  // interleaved, 44100 Hz
    double bpm = 0.0;           // the (calibrated) grid handed to the engine
    double first_beat_s = 0.0;
    int start_beat = 0;
    std::string features_text;    // what the C interface is given: may be empty or unreadable
    kelvo::TrackFeatures record;  // what the C interface makes of that text

    double minutes() const { return static_cast<double>(stereo.size() / 2) / 44100.0 / 60.0; }
};

// The two demonstration tracks, peaking at half of full scale.
bool demo_tracks(std::vector<MixTrack>& out, std::string& error);

// Eight tracks of about a minute: measured ones at 100, 118, 128, 140 and 174
// bpm with varied structure, and three the planner sees as unmeasured (no
// features text and no tempo, an old analyser's record, an unreadable text).
std::vector<MixTrack> synthetic_tracks();

// A measured minute at `bpm`, which sets the mix's master tempo when queued
// first, then measured tracks at 100, 128 and 174 bpm.
std::vector<MixTrack> queue_at_master_tempo(double bpm);

// Adds the track through the C interface; its index or -1.
int add_track(KelvoPlayer* p, const MixTrack& track);

}  // namespace kelvo_mix_material
