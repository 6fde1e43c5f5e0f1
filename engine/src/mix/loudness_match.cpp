#include "mix/loudness_match.h"

#include <algorithm>
#include <cmath>

namespace kelvo {

namespace {
constexpr double kQuietestPlausibleDb = -60.0;
constexpr double kLoudestPlausibleDb = 0.0;
constexpr double kMaxChangeDb = 12.0;
}  // namespace

float loudness_match_gain(double loudness_db) {
    if (!(loudness_db > kQuietestPlausibleDb && loudness_db <= kLoudestPlausibleDb)) return 1.0f;
    const double change = std::clamp(kLoudnessTargetDb - loudness_db, -kMaxChangeDb, kMaxChangeDb);
    return static_cast<float>(std::pow(10.0, change / 20.0));
}

}  // namespace kelvo
