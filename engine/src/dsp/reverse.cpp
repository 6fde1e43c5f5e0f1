/*
 * Builds a backwards copy of interleaved audio, moving whole frames so that the channels stay in
 * place.
 */
#include "dsp/reverse.h"

#include <cstring>

namespace kelvo {

std::vector<float> reverse_copy(const float* input, size_t frames, int channels) {
    if (channels <= 0 || input == nullptr) return {};
    const size_t width = static_cast<size_t>(channels);
    std::vector<float> output(frames * width);
    for (size_t i = 0; i < frames; ++i) {
        // With 3 frames, i = 0 copies frame 2 and i = 2 copies frame 0.
        std::memcpy(output.data() + i * width, input + (frames - 1 - i) * width, width * sizeof(float));
    }
    return output;
}

}  // namespace kelvo
