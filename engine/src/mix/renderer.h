// Turns tracks into output audio on one beat grid: whole beats copied or
// stretched to a tempo, and transition pieces where the outgoing track leaves
// and the incoming one enters. `out` is the caller's growing interleaved
// stereo buffer at the engine's rate; material is added into it, never overwritten.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/track.h"
#include "mix/leg_stream.h"
#include "mix/planner.h"
#include "mix/transition_job.h"
#include "mix/transition_log.h"
#include "stretch/stretcher.h"

namespace kelvo {

// Adds llround(beats x the track's frames per beat) frames from beat
// `start_beat` at output frame `out_frame`, frame i scaled by gain[i] (an
// empty gain is unity). Returns the frames added.
size_t append_plain(std::vector<float>& out, const Track& track, int start_beat, int beats, size_t out_frame,
                    const std::vector<float>& gain);

// Like append_plain, with every beat stretched to 60 / target_bpm seconds
// in one continuous stretch. Returns the frames added.
size_t append_stretched(std::vector<float>& out, const Track& track, int start_beat, int beats, double target_bpm,
                        size_t out_frame, StretcherKind kind);

// Renders the next `pre_beats` of A's leg, the window in which A leaves and B
// (from `b_beat`, shifted by `phase_beats`) enters, and `post_beats` more of
// B, at the end of `out`. Fills `log`. Returns B's leg, which goes on from
// the end of the piece.
std::unique_ptr<LegStream> render_transition_from_leg(std::vector<float>& out, const Track& a,
                                                      std::unique_ptr<LegStream> a_leg, const Track& b, int b_beat,
                                                      const TransitionRender& r, TransitionLog& log);

// As render_transition_from_leg, with A's leg starting at `a_beat` and no
// level change. Returns the beat of B where the piece ends.
int render_transition_spec(std::vector<float>& out, const Track& a, int a_beat, const Track& b, int b_beat,
                           int pre_beats, int post_beats, const TransitionSpec& spec, double phase_beats,
                           double master_bpm, TransitionLog& log, StretcherKind kind);

// The default spec: "purefade" gives an unsynchronised fade, anything else a
// beat-matched blend.
TransitionSpec default_transition_spec(const std::string& mode);

int render_transition_into(std::vector<float>& out, const Track& a, int a_beat, const Track& b, int b_beat,
                           int pre_beats, int post_beats, const std::string& mode, double phase_beats,
                           double master_bpm, TransitionLog& log, StretcherKind kind);

}  // namespace kelvo
