/*
 * Reads a track's audio from `shared` when set, otherwise from `samples`, and cuts out windows
 * padded with silence.
 */
#include "common/track.h"

#include <algorithm>

namespace kelvo {

const float* Track::audio() const {
    if (shared) return shared->data();
    return samples.empty() ? nullptr : samples.data();
}

size_t Track::frames() const {
    if (shared) return shared->frames();
    return samples.empty() ? expected_frames : samples.size() / 2;
}

std::vector<float> Track::read_frames(int64_t start, size_t count) const {
    std::vector<float> out(count * 2, 0.0f);
    const float* data = audio();
    if (data == nullptr) return out;
    const int64_t total = static_cast<int64_t>(frames());
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t last = std::min<int64_t>(start + static_cast<int64_t>(count), total);
    // With 100 frames, start -2 and count 5, frames 0 to 2 land in output frames 2 to 4.
    if (first < last) std::copy(data + first * 2, data + last * 2, out.begin() + (first - start) * 2);
    return out;
}

}  // namespace kelvo
