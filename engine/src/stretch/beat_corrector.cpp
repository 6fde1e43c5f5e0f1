#include "stretch/beat_corrector.h"

#include <algorithm>
#include <cmath>

namespace kelvo {

namespace {
constexpr double kAnalysisSpan = 2048.0;
constexpr double kNudgeLimit = 0.07;  // beats; beyond this the read position jumps
constexpr double kProportional = 0.25;
constexpr double kBiasGain = 0.08;
constexpr double kBiasLimit = 0.02;
constexpr double kRateSpan = 0.02;  // absolute, around the centre rate
}  // namespace

BeatCorrector::BeatCorrector(double rate_center, double input_fpb, double output_fpb, double phase_beats,
                             int measured_beats, int total_beats)
    : rate_center_(rate_center),
      input_fpb_(input_fpb),
      output_fpb_(output_fpb),
      phase_beats_(phase_beats),
      measured_beats_(measured_beats),
      total_beats_(total_beats) {}

void BeatCorrector::after_step(TimeStretcher& stretcher, TransitionLog& log) {
    const double f0 = static_cast<double>(stretcher.last_frame0());
    const double wb = static_cast<double>(stretcher.last_write_before());
    const double sc = stretcher.last_input_to_output_scale();
    const double lo = rate_center_ - kRateSpan;
    const double hi = rate_center_ + kRateSpan;

    while (next_beat_ <= total_beats_) {
        const int k = next_beat_;
        const double pos = (k - phase_beats_) * input_fpb_;
        if (pos < f0) {  // passed over before a step could see it
            ++next_beat_;
            continue;
        }
        if (pos >= f0 + kAnalysisSpan) return;  // lies ahead
        if (k > measured_beats_) {
            ++next_beat_;
            continue;
        }

        const double landing = (pos - f0) * sc + wb;
        const double err = (landing - k * output_fpb_) / output_fpb_;
        // Whole-beat errors do not matter: only the offset from the nearest beat.
        const double d = err - std::floor(err + 0.5);

        double rate;
        const bool jumped = !(d >= -kNudgeLimit && d <= kNudgeLimit);
        if (!jumped) {
            bias_ = std::clamp(bias_ + kBiasGain * d, -kBiasLimit, kBiasLimit);
            rate = rate_center_ + kProportional * d + bias_;
        } else {
            ++jumps_;
            rate = rate_center_ + bias_;
        }
        rate = std::clamp(rate, lo, hi);

        log.beat_errors.push_back(BeatError{k, err, rate, jumped});
        log.max_abs_error_beats = std::max(log.max_abs_error_beats, std::fabs(err));
        if (jumped) {
            log.jump_corrections += 1;
            stretcher.adjust_read_pos(d * input_fpb_);
        }
        stretcher.set_rate(rate);
        has_rate_ = true;
        last_rate_ = rate;
        ++next_beat_;
    }
}

}  // namespace kelvo
