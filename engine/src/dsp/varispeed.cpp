/*
 * Resamples interleaved audio along a read position that gets its own step after each output
 * frame, so the speed can change within one buffer.
 */
#include "dsp/varispeed.h"

namespace kelvo {

std::vector<float> variable_rate_resample(const float* input, size_t input_frames, int channels,
                                          const std::vector<double>& rates, size_t output_frames) {
    if (channels <= 0) return {};
    // A null input counts as empty: nothing is read and the full length comes back silent.
    if (input == nullptr) input_frames = 0;
    const size_t width = static_cast<size_t>(channels);
    std::vector<float> output(output_frames * width, 0.0f);
    double pos = 0.0;
    for (size_t j = 0; j < output_frames; ++j) {
        // Outside the input the output stays silent; testing the range first
        // also keeps the conversion to a frame index well defined.
        if (pos > -1.0 && pos < static_cast<double>(input_frames)) {
            const size_t n = static_cast<size_t>(pos);
            const double fraction = pos - static_cast<double>(n);
            const bool has_next = n + 1 < input_frames;
            const float* current = input + n * width;
            for (size_t k = 0; k < width; ++k) {
                const float s0 = current[k];
                // The last frame has no successor and blends towards zero: at a fraction of 0.25
                // it gives 0.75 of s0.
                const float s1 = has_next ? current[width + k] : 0.0f;
                output[j * width + k] = static_cast<float>(s0 + (s1 - s0) * fraction);
            }
        }
        // Stepping after the read means that output frame 0 reads position 0 and rates[0] first
        // shows in frame 1.
        pos += j < rates.size() ? rates[j] : 1.0;
    }
    return output;
}

}  // namespace kelvo
