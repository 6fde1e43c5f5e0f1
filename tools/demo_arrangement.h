// How loud each instrument of a demonstration track plays at a given beat,
// derived from the analysis record so the audio matches what it claims.
#pragma once

#include "kelvo/track_features.h"

namespace quorvel_demo {

// Gains from 0 (silent) to 1 (full) per instrument.
struct LayerLevels {
    double kick = 0.0;
    double bass = 0.0;
    double hats = 0.0;
    double clap = 0.0;
    double chords = 0.0;
    double pluck = 0.0;
    double pump = 0.0;  // depth of the kick-keyed duck on chords and pluck
};

LayerLevels layer_levels(const kelvo::TrackFeatures& record, int beat);

}  // namespace quorvel_demo
