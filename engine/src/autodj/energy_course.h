// Where auto-DJ takes the mix's energy over a set: along, up or down.
#pragma once

#include <optional>
#include <string>

#include "kelvo/track_features.h"

namespace kelvo {

enum class EnergyDirection { Keep, Build, WindDown };

// "keep", "build" or "wind_down", exactly; false for anything else.
bool parse_energy_direction(const std::string& name, EnergyDirection& out);

// Building, the first pick aims a step above the last track's energy and
// each pick after it a step above the one before (winding down, below),
// within 0..10, whatever energy the picks land on: one pick pulled aside by
// its key neither drags the course along nor holds it back, so over the
// sixteen or so picks of an hour it climbs (or sinks) about 4. Kept, there is no aim: the ranking
// favours the last track's energy, as it always has.
class EnergyCourse {
public:
    static constexpr double kStep = 0.25;

    // A new direction starts its course afresh from the next pick.
    void set(EnergyDirection direction);
    EnergyDirection direction() const { return direction_; }
    // The energy the pick after `last` aims at.
    std::optional<double> aim_after(const TrackFeatures& last) const;
    // A pick was made aiming at `aim`.
    void picked(std::optional<double> aim) { aim_ = aim; }

private:
    EnergyDirection direction_ = EnergyDirection::Keep;
    std::optional<double> aim_;
};

}  // namespace kelvo
