// A feedback echo on interleaved audio, for the echo transition.
#pragma once

#include <vector>

namespace kelvo {

// Adds an echo of period llround(sample_rate * delay_seconds) frames that
// recirculates with gain `feedback` and is mixed in at `wet`. Whole frames
// only; the echo stops at the end of the buffer, so callers append silence
// first if it should ring out.
void apply_feedback_delay(std::vector<float>& buffer, int channels, double sample_rate, double delay_seconds,
                          double feedback, double wet);

}  // namespace kelvo
