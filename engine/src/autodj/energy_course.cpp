/*
 * Parses direction names and steps the energy aim from the stored one, which moves on only when
 * the caller hands each aim back through picked().
 */
#include "autodj/energy_course.h"

#include <algorithm>

namespace kelvo {

bool parse_energy_direction(const std::string& name, EnergyDirection& out) {
    if (name == "keep") {
        out = EnergyDirection::Keep;
    } else if (name == "build") {
        out = EnergyDirection::Build;
    } else if (name == "wind_down") {
        out = EnergyDirection::WindDown;
    } else {
        return false;
    }
    return true;
}

void EnergyCourse::set(EnergyDirection direction) {
    // Setting the same direction again keeps the course under way.
    if (direction != direction_) aim_.reset();
    direction_ = direction;
}

std::optional<double> EnergyCourse::aim_after(const TrackFeatures& last) const {
    // From energy 9.9 the aim is 10, not 10.15, and stays there.
    if (direction_ == EnergyDirection::Build) return std::clamp(aim_.value_or(last.energy) + kStep, 0.0, 10.0);
    if (direction_ == EnergyDirection::WindDown) return std::clamp(aim_.value_or(last.energy) - kStep, 0.0, 10.0);
    return std::nullopt;
}

}  // namespace kelvo
