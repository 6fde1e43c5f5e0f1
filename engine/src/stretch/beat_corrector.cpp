#include "stretch/beat_corrector.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kelvo {

namespace {
constexpr double kAnalysisSpan = 2048.0;
constexpr double kNudgeLimit = 0.07;  // beats; beyond this the read position jumps
constexpr double kRateSpan = 0.02;    // absolute, around the centre rate
}  // namespace

BeatCorrector::BeatCorrector(double rate_center, double input_fpb, double output_fpb, double input_beat0,
                             int logged_beats)
    : BeatCorrector(input_fpb, std::make_shared<OutputGrid>(OutputGrid::of_beat_length(output_fpb)), input_beat0,
                    logged_beats) {
    fixed_center_ = rate_center;
}

BeatCorrector::BeatCorrector(double input_fpb, std::shared_ptr<const OutputGrid> grid, double input_beat0,
                             int logged_beats)
    : input_fpb_(input_fpb), grid_(std::move(grid)), input_beat0_(input_beat0), logged_beats_(logged_beats) {}

// A beat is measured once, at the first step whose analysis span holds it;
// the next beat is measured one input beat later, so the rate set now is the
// rate of that whole beat. Reading the beat's worth of input in
// the beat's output length x (1 - d) frames cancels an offset d at once. An integrating
// term would add nothing (the centre rate is exact) but overshoot.
void BeatCorrector::after_step(TimeStretcher& stretcher) {
    const double f0 = static_cast<double>(stretcher.last_frame0());
    const double wb = static_cast<double>(stretcher.last_write_before());
    const double sc = stretcher.last_input_to_output_scale();

    // Beats the read position passed before a step could see them are
    // skipped at once: after a jump far ahead there may be millions.
    const double first_in_span = std::ceil((f0 - input_beat0_) / input_fpb_);
    if (!(first_in_span < static_cast<double>(INT_MAX))) return;
    if (first_in_span > next_beat_) next_beat_ = static_cast<int>(first_in_span);

    for (; next_beat_ < INT_MAX; ++next_beat_) {
        const int k = next_beat_;
        const double pos = input_beat0_ + k * input_fpb_;
        if (pos < f0) continue;                 // rounding at the span's edge
        if (pos >= f0 + kAnalysisSpan) return;  // lies ahead

        const double output_fpb = grid_->beat_length(k);
        const double rate_center = fixed_center_ > 0.0 ? fixed_center_ : input_fpb_ / output_fpb;
        const double lo = rate_center - kRateSpan;
        const double hi = rate_center + kRateSpan;
        const double landing = (pos - f0) * sc + wb;
        const double err = (landing - grid_->frame_of(k)) / output_fpb;
        // Whole-beat errors do not matter: only the offset from the nearest beat.
        const double d = err - std::floor(err + 0.5);

        const bool jumped = !(d >= -kNudgeLimit && d <= kNudgeLimit);
        const double rate = std::clamp(jumped ? rate_center : rate_center / (1.0 - d), lo, hi);
        if (jumped) stretcher.adjust_read_pos(d * input_fpb_);
        stretcher.set_rate(rate);

        if (k <= logged_beats_) {
            errors_.push_back(BeatError{k, err, rate, jumped});
            max_abs_error_ = std::max(max_abs_error_, std::fabs(err));
            jumps_ += jumped ? 1 : 0;
            has_rate_ = true;
            last_rate_ = rate;
        }
    }
}

void BeatCorrector::report_to(TransitionLog& log) const {
    log.beat_errors.insert(log.beat_errors.end(), errors_.begin(), errors_.end());
    log.max_abs_error_beats = std::max(log.max_abs_error_beats, max_abs_error_);
    log.jump_corrections += jumps_;
    if (has_rate_ && last_rate_ > 0.0) log.rate_final = last_rate_;
}

}  // namespace kelvo
