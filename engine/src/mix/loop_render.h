// Offline evaluation path: renders tracks as one looped mix with a given
// number of transitions and reports every transition's beat alignment.
#pragma once

#include <string>
#include <vector>

#include "mix/renderer.h"

namespace kelvo {

struct RenderResult {
    std::vector<TransitionLog> transitions;
    std::vector<std::string> skipped;
    double duration_sec = 0.0;
};

// start_beats holds one beat per track: where its material starts. The
// master tempo is the first track's and holds for the whole loop.
RenderResult render_loop_with_spec(std::vector<float>& out, const std::vector<Track>& tracks,
                                   const std::vector<int>& start_beats, int transitions, int pre_beats, int post_beats,
                                   const TransitionSpec& spec, double phase_beats, StretcherKind kind);

RenderResult render_loop(std::vector<float>& out, const std::vector<Track>& tracks, const std::vector<int>& start_beats,
                         int transitions, int pre_beats, int post_beats, const std::string& mode, double phase_beats,
                         StretcherKind kind);

// The JSON report; disturb_beats names the phase offset of the render. Its
// beat errors are fractions of a beat at the loop's one tempo, the first
// track's: the loop render keeps it throughout, unlike the streaming player,
// whose transitions each keep the tempo they begin at.
std::string render_result_to_json(const RenderResult& result, const std::string& mode, double duration_sec,
                                  double disturb_beats);

}  // namespace kelvo
