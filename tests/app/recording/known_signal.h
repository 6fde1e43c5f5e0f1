#pragma once

#include <cmath>
#include <cstddef>

namespace quorvel::test {

constexpr double kKnownRate = 44100.0;

// A signal whose every frame can be told from its neighbours': two tones
// of different pitch, one per channel.
inline void knownSignal(size_t frame, float& left, float& right) {
    const double t = static_cast<double>(frame) / kKnownRate;
    left = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 441.0 * t));
    right = static_cast<float>(0.25 * std::sin(2.0 * M_PI * 1323.0 * t + 0.3));
}

}  // namespace quorvel::test
