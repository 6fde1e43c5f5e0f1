// Small helpers for the interleaved stereo buffers the mix is built in.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace kelvo {

// A frame count from an exact (fractional) length; none for a length <= 0.
inline size_t frames_of(double x) { return x > 0.0 ? static_cast<size_t>(std::llround(x)) : 0; }

// Adds the whole of `piece` into `out` from frame `out_frame` on, growing
// `out` with silence as needed.
inline void add_into(std::vector<float>& out, size_t out_frame, const std::vector<float>& piece) {
    const size_t needed = out_frame * 2 + piece.size();
    if (out.size() < needed) out.resize(needed, 0.0f);
    float* dst = out.data() + out_frame * 2;
    for (size_t i = 0; i < piece.size(); ++i) dst[i] += piece[i];
}

}  // namespace kelvo
