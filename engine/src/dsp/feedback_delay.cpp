#include "dsp/feedback_delay.h"

#include <cmath>

namespace kelvo {

void apply_feedback_delay(std::vector<float>& buffer, int channels, double sample_rate, double delay_seconds,
                          double feedback, double wet) {
    if (channels <= 0) return;
    const size_t width = static_cast<size_t>(channels);
    const size_t frames = buffer.size() / width;
    // An echo at least as long as the buffer never comes back inside it, so
    // such delays change nothing; skipping them also keeps absurd or
    // non-numeric delays from sizing the line.
    const double delay_exact = sample_rate * delay_seconds;
    if (!(delay_exact >= 0.5 && delay_exact < static_cast<double>(frames))) return;
    const size_t delay = static_cast<size_t>(std::llround(delay_exact));
    if (delay >= frames) return;

    std::vector<float> line(delay * width, 0.0f);
    const float feedback_gain = static_cast<float>(feedback);
    const float wet_gain = static_cast<float>(wet);
    size_t tap = 0;
    for (size_t frame = 0; frame < frames; ++frame) {
        float* samples = buffer.data() + frame * width;
        float* delayed = line.data() + tap * width;
        for (size_t k = 0; k < width; ++k) {
            const float d = delayed[k];
            const float x = samples[k];
            delayed[k] = d * feedback_gain + x;
            samples[k] = d * wet_gain + x;
        }
        if (++tap == delay) tap = 0;
    }
}

}  // namespace kelvo
