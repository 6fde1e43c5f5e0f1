// One transition rendered in steps: the outgoing leg's lead-in and window,
// then the incoming leg's window and the beats after it, a few beats per
// step, so a caller can spread the stretching over several calls; finishing
// shapes the window, fades and mixes the piece onto the output.
// Threads: used by one thread at a time, the player's; it locks nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/track.h"
#include "mix/leg_stream.h"
#include "mix/planner.h"
#include "mix/transition_log.h"
#include "stretch/stretcher.h"

namespace kelvo {

// How a transition is rendered, apart from the tracks.
struct TransitionRender {
    TransitionSpec spec;
    int pre_beats = 0;
    int post_beats = 0;
    double phase_beats = 0.0;   // the incoming track's offset from its beat
    double master_bpm = 120.0;  // the tempo of the whole piece, the outgoing track's
    StretcherKind kind = StretcherKind::PhaseVocoder;
    float b_gain = 1.0f;  // the incoming track's level
};

// Where the incoming track's beats go, when not every one at the piece's
// tempo.
struct IncomingTempo {
    // Beat 0 at the window's start when synchronised, at the piece's end
    // otherwise; unset, every beat at the piece's tempo.
    std::shared_ptr<const OutputGrid> grid;
    // The incoming track's beats that span the window when synchronised (a
    // track mixed at twice the tempo has twice the window's beats); 0: the
    // window's own.
    int window_beats = 0;
};

// The window length a spec asks for, bounded to 2..16 beats (6 when unset).
int transition_window_beats(const TransitionSpec& spec);

// The incoming track is beat-matched in the window, stretched onto the grid.
bool transition_synchronised(const TransitionSpec& spec);

// The outgoing track's beats before the window that a kind plays from: a
// chop repeats, and a spinback throws back, the two beats before it. Without
// them a chop would hold a single sample and a spinback fall silent.
int lead_in_beats_needed(TransitionType type);

class TransitionJob {
public:
    // Takes A's leg, which goes on from the transition's first beat. B enters
    // at `b_beat`. The tracks are read here only: afterwards the legs read
    // their audio as LegStream says (shared audio they keep alive), and the
    // job keeps no reference to either track.
    TransitionJob(const Track& a, std::unique_ptr<LegStream> a_leg, const Track& b, int b_beat,
                  const TransitionRender& render, const IncomingTempo& incoming = {});
    ~TransitionJob();
    TransitionJob(const TransitionJob&) = delete;
    TransitionJob& operator=(const TransitionJob&) = delete;

    // Renders up to `beats` more beats of either leg; true once both are done.
    bool advance(int beats);
    bool done() const;
    // Completes any rendering left, then adds the piece at the end of `out`,
    // fills `log` and returns B's leg, which goes on after the piece.
    std::unique_ptr<LegStream> finish(std::vector<float>& out, TransitionLog& log);

    int window_beats() const { return window_beats_; }
    // The incoming track's beats in the piece, from its entry beat.
    int incoming_beats() const { return incoming_beats_; }

private:
    std::string a_id_;
    std::string b_id_;
    TransitionRender render_;
    int window_beats_;
    std::unique_ptr<LegStream> a_leg_;
    std::unique_ptr<LegStream> b_leg_;
    int a_beats_left_;
    int b_beats_left_;
    int incoming_beats_ = 0;
    size_t pre_frames_ = 0;
    std::vector<float> a_buf_;
    std::vector<float> b_buf_;
    std::vector<float> b_lead_in_;  // a hard cut's incoming frames before its first beat
};

}  // namespace kelvo
