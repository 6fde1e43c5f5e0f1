#include "demo_arrangement.h"

#include <algorithm>

namespace quorvel_demo {

namespace {

// 0 below `from`, 1 above `to`, linear in between.
double ramp(double energy, double from, double to) { return std::clamp((energy - from) / (to - from), 0.0, 1.0); }

}  // namespace

LayerLevels layer_levels(const kelvo::TrackFeatures& record, int beat) {
    const kelvo::Segment* segment = record.segment_at_beat(beat);
    const double energy = segment != nullptr ? segment->energy : record.energy;

    LayerLevels levels;
    if (energy <= 0.0) {
        // A section analysed as silent keeps a faint pulse and pad, so the
        // track fades out musically instead of stopping dead.
        levels.kick = 0.04;
        levels.chords = 0.08;
        levels.pump = 0.3;
        return levels;
    }
    levels.kick = 0.35 + 0.65 * ramp(energy, 3.0, 9.0);
    levels.bass = ramp(energy, 6.0, 9.0);
    levels.hats = ramp(energy, 5.0, 8.0);
    levels.clap = ramp(energy, 6.5, 8.5);
    levels.chords = 0.4 + 0.6 * ramp(energy, 3.0, 9.0);
    levels.pluck = ramp(energy, 8.3, 9.0);
    levels.pump = 0.3 + 0.45 * ramp(energy, 3.0, 9.0);

    // The record's low-band measures at the ends say how much bass the first
    // and last sections carry; the planner relies on them for the handover.
    if (segment != nullptr && segment == &record.segments.front())
        levels.bass = record.low_in;
    else if (segment != nullptr && segment == &record.segments.back())
        levels.bass = record.low_out;
    return levels;
}

}  // namespace quorvel_demo
