// Chooses how to cross from one track to the next: the transition kind, its
// window, whether the pair is beat-synchronised, and a one-line reason.
// Also the transition names, the Camelot parser and the tempo fold that the
// next-track ranking shares.
#pragma once

#include <string>

#include "kelvo/camelot.h"
#include "kelvo/track_features.h"

namespace kelvo {

enum class TransitionType : int {
    Beatmatched = 0,
    LowEnd = 1,
    Echo = 2,
    Chop = 3,
    Spinback = 4,
    Brake = 5,
    HardCut = 6,
    PureFade = 7,
    Structure = 8,  // not a kind: lets the planner choose
};

struct PlannerSettings {
    int window_beats = 6;
    double max_tempo_gap = 0.1;
};

struct TransitionSpec {
    TransitionType type = TransitionType::Beatmatched;
    int window_beats = 6;
    bool beat_sync = true;
    double echo_delay_beats = 0.75;
    double echo_feedback = 0.4;
    double echo_wet = 0.5;
    int echo_tail_beats = 2;
    double lowpass_from_hz = 18000.0;
    double lowpass_to_hz = 120.0;
    double highpass_from_hz = 300.0;
    double highpass_to_hz = 20.0;
    int chop_beats = 1;
    int spinback_beats = 2;
    double brake_end_rate = 0.05;
    std::string reason;
};

// "beatmatched", "lowend", ... "structure"; "unknown" for any other value.
std::string transition_type_name(TransitionType t);
// Exact, case-sensitive match of one of the nine names; `out` untouched otherwise.
bool parse_transition_type(const std::string& s, TransitionType& out);

// Folds a tempo ratio into [0.66, 1.5] so half and double tempo count as equal.
double fold_bpm_ratio(double r);
// |fold_bpm_ratio(incoming / outgoing) - 1|.
double tempo_gap(double outgoing_bpm, double incoming_bpm);

// Both records measured with grids inside the analysis bounds, and their
// calibrated tempi within `max_gap` of each other, octaves folded.
bool beatmatchable(const TrackFeatures& a, const TrackFeatures& b, double max_gap);

TransitionSpec plan_transition(const TrackFeatures& outgoing, const TrackFeatures& incoming, TransitionType requested,
                               const PlannerSettings& settings);

}  // namespace kelvo
