#include "common/track.h"

#include <algorithm>

namespace kelvo {

std::vector<float> Track::read_frames(int64_t start, size_t count) const {
    std::vector<float> out(count * 2, 0.0f);
    const int64_t total = static_cast<int64_t>(frames());
    const int64_t first = std::max<int64_t>(start, 0);
    const int64_t last = std::min<int64_t>(start + static_cast<int64_t>(count), total);
    if (first < last)
        std::copy(samples.begin() + first * 2, samples.begin() + last * 2, out.begin() + (first - start) * 2);
    return out;
}

}  // namespace kelvo
