// The per-kind shaping of a transition window, on interleaved stereo buffers
// at the output rate. `window_start` and `window_frames` locate the window in
// the outgoing buffer; `fpb` is the output grid's frames per beat.
#pragma once

#include <cstddef>
#include <vector>

#include "mix/planner.h"

namespace kelvo {

// A filter whose cut-off moves exponentially from `from_hz` to `to_hz` over
// `frames`, redesigned every 256 frames. It starts as if it had been running
// on the `history` frames before `interleaved` (on its first frame held, when
// there are none), and over the `release` frames after the sweep its output
// hands back to the signal it filters.
struct SweepSpan {
    size_t history = 0;
    size_t frames = 0;
    size_t release = 0;
};
void lowpass_sweep(float* interleaved, const SweepSpan& span, double from_hz, double to_hz);
void highpass_sweep(float* interleaved, const SweepSpan& span, double from_hz, double to_hz);

// The echo alone of the window, `spec.echo_tail_beats` longer than it: the
// repeats ring on at full level while the track itself fades.
std::vector<float> echo_of(const std::vector<float>& a, size_t window_start, size_t window_frames, double fpb,
                           const TransitionSpec& spec);
// The switches of material below join over kSwitchFrames (see declick.h),
// ending where the new material begins whole, so a beat there keeps its
// onset; they reach back before the window start into the lead-in.

// Repeats the beat before the window across it at falling levels, the last
// repeat closing as the window ends.
void treat_chop(std::vector<float>& a, size_t window_start, size_t window_frames, double fpb,
                const TransitionSpec& spec);
// Plays the material before the window backwards, speeding up, for one beat;
// the track turns back just before the window start and the spin closes as
// it ends.
void treat_spinback(std::vector<float>& a, size_t window_start, size_t window_frames, double fpb,
                    const TransitionSpec& spec);
// Cuts from `a` to `b`, which begins at the window start: `a` gives way
// while `b_lead_in`, the incoming track's own frames just before `b`, rises.
// Returns the part of the lead-in that plays, faded, just before the window
// start; with no room there, `b`'s first frames rise instead.
std::vector<float> treat_hard_cut(std::vector<float>& a, size_t window_start, std::vector<float>& b,
                                  const std::vector<float>& b_lead_in);
// Slows the window down towards brake_end_rate.
void treat_brake(std::vector<float>& a, size_t window_start, size_t window_frames, const TransitionSpec& spec);

}  // namespace kelvo
