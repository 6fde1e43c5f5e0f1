// Audio played backwards, for the spinback.
#pragma once

#include <cstddef>
#include <vector>

namespace kelvo {

// The frames in reverse order, channel order within a frame kept.
std::vector<float> reverse_copy(const float* input, size_t frames, int channels);

}  // namespace kelvo
