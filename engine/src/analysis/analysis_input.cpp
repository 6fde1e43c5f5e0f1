/*
 * Maps each stage's own progress onto the whole analysis, polls for cancellation and mixes stereo
 * down to mono.
 */
#include "analysis/analysis_input.h"

#include <algorithm>

namespace kelvo {

namespace {

// Finer steps would only cost callback time; a progress bar cannot show them.
constexpr double kReportStep = 0.01;

}  // namespace

void AnalysisProgress::begin_stage(double until) {
    stage_start_ = stage_end_;
    // Clamping to the stage's start keeps the range from running backwards.
    stage_end_ = std::clamp(until, stage_start_, 1.0);
    report(0.0);
}

void AnalysisProgress::report(double fraction) {
    if (!control_.progress) return;
    const double done = stage_start_ + (stage_end_ - stage_start_) * std::clamp(fraction, 0.0, 1.0);
    // After 0.30, a value of 0.305 is dropped, but the first to reach 1.0 goes out however small
    // the step.
    if (done < last_reported_ + kReportStep && !(done >= 1.0 && last_reported_ < 1.0)) return;
    last_reported_ = done;
    control_.progress(done);
}

bool AnalysisProgress::cancelled() const { return control_.cancel != nullptr && control_.cancel->load(); }

std::vector<float> mono_mix(const float* stereo, size_t frames) {
    std::vector<float> mono(frames);
    for (size_t i = 0; i < frames; ++i) mono[i] = 0.5f * (stereo[2 * i] + stereo[2 * i + 1]);
    return mono;
}

}  // namespace kelvo
