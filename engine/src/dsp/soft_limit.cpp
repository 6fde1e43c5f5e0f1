/*
 * Bends samples beyond 0.95 along an exponential that leaves the knee at slope 1.
 */
#include "dsp/soft_limit.h"

#include <cmath>

namespace kelvo {

float soft_limit(float x) {
    const float a = std::fabs(x);
    if (a <= 0.95f) return x;
    // An input of 1.0 gives 0.95 + 0.05 * (1 - 1/e), about 0.982.
    const float y = 0.95f + 0.05f * (1.0f - std::exp((a - 0.95f) / -0.05f));
    return x < 0.0f ? -y : y;
}

}  // namespace kelvo
