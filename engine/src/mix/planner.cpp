/*
 * Chooses how one track gives way to the next and records the choice, with its reason, in a
 * TransitionSpec. plan_transition first sets the window and whether the pair can hold a common
 * beat, then either honours a requested type or, for Structure, lets the tracks' grids, energies,
 * bands and keys decide. Tempos are compared after folding octaves, so half and double time count
 * as close. Nothing is kept between calls.
 */
#include "mix/planner.h"

#include <cmath>

#include "library/analysis_bounds.h"

namespace kelvo {

namespace {

// Indexed by the enumerator's value, so the names must stand in the order of TransitionType and
// kTypeCount must match their number.
const char* const kTypeNames[] = {"beatmatched", "lowend",  "echo",     "chop",     "spinback",
                                  "brake",       "hardcut", "purefade", "structure"};
constexpr int kTypeCount = 9;

// A record built in code, not read, can still claim a measurement with 0, a
// negative, a non-finite or an absurd tempo: the record reader's bounds hold
// here as well.
bool has_usable_grid(const TrackFeatures& f) { return f.measured() && grid_in_bounds(f); }

double calibrated_tempo(const TrackFeatures& f) { return f.grid().bpm; }

// -1 stands for "no segments"; the callers' checks for >= 0 keep it from passing as a quiet tail.
double last_segment_energy(const TrackFeatures& f) { return f.segments.empty() ? -1.0 : f.segments.back().energy; }

TransitionSpec chosen(TransitionSpec spec, TransitionType type, const char* reason) {
    spec.type = type;
    spec.reason = reason;
    return spec;
}

TransitionSpec plan_requested(TransitionSpec spec, TransitionType requested) {
    spec.type = requested;
    // Goes by position in the enumeration: Echo and whatever follows Brake run without a common
    // beat, so a type's place there decides whether it can be downgraded.
    const bool needs_no_sync =
        requested == TransitionType::Echo || static_cast<int>(requested) > static_cast<int>(TransitionType::Brake);
    if (spec.beat_sync || needs_no_sync) {
        spec.reason = "manual type";
        if (requested == TransitionType::PureFade) spec.beat_sync = false;
        return spec;
    }
    return chosen(std::move(spec), TransitionType::Echo,
                  "manual type needs beat-sync but the pair cannot sync (unmeasured grid or tempo gap); "
                  "downgraded to echo (masking)");
}

// The first case that matches wins, so the order is the priority. By the last cases both grids are
// usable and the gap is within the limit.
TransitionSpec plan_structure(TransitionSpec spec, const TrackFeatures& out, const TrackFeatures& in,
                              const PlannerSettings& settings) {
    if (!has_usable_grid(out) || !has_usable_grid(in)) {
        spec.beat_sync = false;
        return chosen(std::move(spec), TransitionType::PureFade,
                      "unmeasured beat grid on one side; pure fade (no sync pretended)");
    }

    const double gap = tempo_gap(calibrated_tempo(out), calibrated_tempo(in));
    const double out_tail = last_segment_energy(out);
    if (gap > settings.max_tempo_gap) {
        if (!out.segments.empty() && out_tail >= 0.0 && out_tail <= 2.0) {
            spec.beat_sync = false;
            return chosen(std::move(spec), TransitionType::HardCut,
                          "tempo gap too wide to sync and the outgoing tail is near-silent; hard cut on the beat");
        }
        return chosen(std::move(spec), TransitionType::Echo, "tempo gap too wide to sync; echo masks the tempo jump");
    }

    const bool hot_outro = !out.segments.empty() && out_tail >= 7.0;
    const double first = in.segments.empty() ? -1.0 : in.segments.front().energy;
    if (hot_outro && first >= 7.0)
        return chosen(std::move(spec), TransitionType::Brake,
                      "both sides hot (outro and intro energy >= 7); brake the outgoing out");
    // An intro between 4 and 7, or one without segments (-1), matches neither hot-outro case and
    // goes on to the tests below.
    if (hot_outro && first >= 0.0 && first <= 4.0)
        return chosen(std::move(spec), TransitionType::Echo, "hot outro into a weak intro; echo masks the energy drop");

    if (out.low_out >= 0.6 && in.low_in >= 0.6)
        return chosen(std::move(spec), TransitionType::LowEnd,
                      "strong low-band energy on both sides; low-end handover (real lowpass/highpass sweeps, not a "
                      "volume trick)");

    if (!out.segments.empty() && out.segments.back().kind == "chorus")
        return chosen(std::move(spec), TransitionType::Chop, "outgoing ends on its chorus/drop; chop its last beat");

    // A score of 40 means the same number and letter; a neighbouring key is not enough. The 8
    // beats replace the window from the settings.
    if (gap <= 0.02 && harmony_score(out.camelot, in.camelot) == 40) {
        spec.window_beats = 8;
        return chosen(std::move(spec), TransitionType::Beatmatched,
                      "same Camelot key and tempo within 2%; 8-beat blend");
    }

    // Widened before subtracting, so that beat numbers far apart cannot overflow.
    if (!in.segments.empty() && first >= 0.0 && first <= 2.0 && in.segments.front().kind == "intro" &&
        static_cast<long long>(in.segments.front().end_beat) - in.segments.front().start_beat >= 8)
        return chosen(std::move(spec), TransitionType::Spinback, "long quiet intro (>= 8 beats); spinback into it");

    return chosen(std::move(spec), TransitionType::Beatmatched,
                  "beatmatchable pair, no special structure; 6-beat blend");
}

}  // namespace

std::string transition_type_name(TransitionType t) {
    const int v = static_cast<int>(t);
    return v >= 0 && v < kTypeCount ? kTypeNames[v] : "unknown";
}

// Leaves `out` untouched when no name matches.
bool parse_transition_type(const std::string& s, TransitionType& out) {
    for (int v = 0; v < kTypeCount; ++v) {
        if (s == kTypeNames[v]) {
            out = static_cast<TransitionType>(v);
            return true;
        }
    }
    return false;
}

double fold_bpm_ratio(double r) {
    // Written as a negation so that NaN is caught too; such ratios go back unfolded.
    if (!(r > 0.0) || !std::isfinite(r)) return r;
    if (r >= 0.66 && r <= 1.5) return r;
    // Whole octaves at once, so that any ratio folds in constant time: with
    // r = m * 2^e and m in [0.5, 1), the octave steps from above stop at 2m
    // or m, those from below at m or 2m, exactly where halving or doubling
    // one step at a time would.
    int e = 0;
    const double m = std::frexp(r, &e);
    // 3.2 gives m = 0.8; 1.6 is over 1.5, so it folds to 0.8. 0.3 gives m = 0.6, under 0.66, so it
    // folds to 1.2.
    if (r > 1.5) return 2.0 * m <= 1.5 ? 2.0 * m : m;
    return m >= 0.66 ? m : 2.0 * m;
}

// From 85 to 170 BPM the ratio 2 folds to 1, a gap of 0; from 120 to 126 the gap is 0.05.
double tempo_gap(double outgoing_bpm, double incoming_bpm) {
    return std::fabs(fold_bpm_ratio(incoming_bpm / outgoing_bpm) - 1.0);
}

bool beatmatchable(const TrackFeatures& a, const TrackFeatures& b, double max_gap) {
    // The grids are checked first, so tempo_gap never divides by a missing tempo here.
    return has_usable_grid(a) && has_usable_grid(b) && tempo_gap(calibrated_tempo(a), calibrated_tempo(b)) <= max_gap;
}

TransitionSpec plan_transition(const TrackFeatures& outgoing, const TrackFeatures& incoming, TransitionType requested,
                               const PlannerSettings& settings) {
    TransitionSpec spec;
    spec.window_beats = settings.window_beats;
    spec.beat_sync = beatmatchable(outgoing, incoming, settings.max_tempo_gap);
    if (requested != TransitionType::Structure) return plan_requested(std::move(spec), requested);
    return plan_structure(std::move(spec), outgoing, incoming, settings);
}

}  // namespace kelvo
