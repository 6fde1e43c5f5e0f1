// What every measure of the analyser reads: the track's mono mix at the
// engine's rate, and a way to report progress and notice cancellation.
#pragma once

#include <cstddef>
#include <vector>

#include "kelvo/analyser.h"

namespace kelvo {

// Tracks progress across the analyser's stages. Each stage owns a share of
// the 0..1 range and reports how far into it it has come.
class AnalysisProgress {
public:
    explicit AnalysisProgress(const AnalysisControl& control) : control_(control) {}

    // Starts a stage that ends at `until` (0..1) of the whole analysis.
    void begin_stage(double until);
    // `fraction` (0..1) of the current stage is done.
    void report(double fraction);
    bool cancelled() const;

private:
    const AnalysisControl& control_;
    double stage_start_ = 0.0;
    double stage_end_ = 0.0;
    double last_reported_ = -1.0;
};

// (left + right) / 2 of interleaved stereo.
std::vector<float> mono_mix(const float* stereo, size_t frames);

}  // namespace kelvo
