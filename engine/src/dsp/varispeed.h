// Tape-style speed changes, for the spinback and the brake.
#pragma once

#include <cstddef>
#include <vector>

namespace kelvo {

// Tape-style varispeed: output frame j reads the input at a position that
// advances by rates[j] (1.0 past the end of `rates`), linearly interpolated.
// Reading past the input yields silence. Returns exactly output_frames frames.
std::vector<float> variable_rate_resample(const float* input, size_t input_frames, int channels,
                                          const std::vector<double>& rates, size_t output_frames);

}  // namespace kelvo
