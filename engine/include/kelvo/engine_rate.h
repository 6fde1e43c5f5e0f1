// The engine's sample rate for C++ code, taken from the C interface so that
// the rate has one definition.
#pragma once

#include "kelvo/kelvo.h"

namespace kelvo {

constexpr double kEngineRate = KELVO_SAMPLE_RATE;

}  // namespace kelvo
