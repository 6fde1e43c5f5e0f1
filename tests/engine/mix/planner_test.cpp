/*
 * Checks the planner that picks a transition for a pair of tracks, and the parts it rests on: type
 * names, Camelot keys, tempo folding and the test for matching tempos. Records are made in memory
 * by measured; scaled, with_segments, with_low and unmeasured_version return altered ones, so
 * calls nest inside table rows. The main table, plan_cases, pairs two records and a requested type
 * with the expected type, sync flag, window and reason, and RulesApplyInOrder sends each row
 * through plan_transition.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "mix/planner.h"

using kelvo::PlannerSettings;
using kelvo::Segment;
using kelvo::TrackFeatures;
using kelvo::TransitionSpec;
using kelvo::TransitionType;

namespace {

// Sets the version and flag that measured() asks for without going through from_json and its
// bounds check, so a test can hand the planner 1e6, negative or NaN tempos. The default key is the
// same for both tracks, so rows that must get past the same-key rule give other keys or tempos.
TrackFeatures measured(double bpm, const std::string& key = "1A") {
    TrackFeatures f;
    f.path = "t.mp3";
    f.has_bpm = true;
    f.bpm = bpm;
    f.analyser_version = 2;
    f.camelot = key;
    return f;
}

TEST(TransitionNames, NamesAndParsing) {
    // Listed in the enum's numeric order, as the index is cast to a TransitionType: a type
    // inserted before the end would shift the names behind it.
    const std::vector<std::string> names = {"beatmatched", "lowend",  "echo",     "chop",     "spinback",
                                            "brake",       "hardcut", "purefade", "structure"};
    for (int v = 0; v < 9; ++v) {
        EXPECT_EQ(kelvo::transition_type_name(static_cast<TransitionType>(v)), names[v]);
        TransitionType t = TransitionType::Beatmatched;
        EXPECT_TRUE(kelvo::parse_transition_type(names[v], t));
        EXPECT_EQ(static_cast<int>(t), v);
    }
    EXPECT_EQ(kelvo::transition_type_name(static_cast<TransitionType>(42)), "unknown");
    EXPECT_EQ(kelvo::transition_type_name(static_cast<TransitionType>(-1)), "unknown");
    // Parsing wants the exact spelling, case and spaces included, and leaves t alone on failure.
    // The placeholder name "unknown" does not parse back to a type.
    for (const char* bad : {"Echo", " echo", "echo ", "", "unknown"}) {
        TransitionType t = TransitionType::Chop;
        EXPECT_FALSE(kelvo::parse_transition_type(bad, t)) << bad;
        EXPECT_EQ(t, TransitionType::Chop);
    }
}

TEST(Camelot, Parsing) {
    struct Case {
        const char* text;
        bool ok;
        int number;
        bool minor;
    };
    for (const Case& c : {Case{"12B", true, 12, false}, Case{"8A", true, 8, true}, Case{"1A", true, 1, true},
                          Case{"0A", false, 0, false}, Case{"13A", false, 0, false}, Case{"A1", false, 0, false},
                          Case{"1a", false, 0, false}, Case{"123", false, 0, false}, Case{"1AB", false, 0, false},
                          Case{"", false, 0, false}, Case{"8", false, 0, false}, Case{"12BB", false, 0, false}}) {
        // -5 is no key number, so a success has to overwrite it. After a failure minor must be
        // unchanged, while number is not checked.
        int number = -5;
        bool minor = true;
        EXPECT_EQ(kelvo::parse_camelot(c.text, number, minor), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(number, c.number) << c.text;
            EXPECT_EQ(minor, c.minor) << c.text;
        } else {
            EXPECT_TRUE(minor) << "minor untouched on failure: " << c.text;
        }
    }
}

TEST(Camelot, HarmonyScore) {
    struct Case {
        const char* a;
        const char* b;
        int score;
    };
    // Equal keys score 40, the same number with the other letter 30, neighbours with the same
    // letter 20. The numbers form a ring, so 12A and 1A are neighbours. Changing number and letter
    // together gives 0, and so do texts that are no keys, even when equal.
    for (const Case& c : {Case{"8A", "8A", 40}, Case{"8A", "8B", 30}, Case{"12A", "1A", 20}, Case{"1B", "12B", 20},
                          Case{"7A", "8A", 20}, Case{"7A", "8B", 0}, Case{"3A", "4B", 0}, Case{"3A", "", 0},
                          Case{"3A", "5A", 0}, Case{"x", "x", 0}}) {
        EXPECT_EQ(kelvo::harmony_score(c.a, c.b), c.score) << c.a << " " << c.b;
    }
}

TEST(TempoFold, FoldsIntoTheOctaveAndTerminates) {
    struct Case {
        double in;
        double out;
    };
    // The ratio is halved or doubled until it lies from 0.66 to 1.5, both ends included: 4.2 goes
    // to 2.1 and then 1.05, 0.3 to 0.6 and then 1.2. Zero and negative ratios come back as they
    // are, since doubling would never bring them into the range.
    for (const Case& c : {Case{0.0, 0.0}, Case{-2.0, -2.0}, Case{4.2, 1.05}, Case{0.3, 1.2}, Case{1.5, 1.5},
                          Case{1.51, 0.755}, Case{0.66, 0.66}, Case{0.65, 1.3}, Case{2.0, 1.0}, Case{0.5, 1.0}}) {
        EXPECT_DOUBLE_EQ(kelvo::fold_bpm_ratio(c.in), c.out) << c.in;
    }
    const double inf = std::numeric_limits<double>::infinity();
    // Halving infinity gives infinity again, so it has to be returned as it is or the folding
    // would never end.
    EXPECT_EQ(kelvo::fold_bpm_ratio(inf), inf);
    EXPECT_TRUE(std::isnan(kelvo::fold_bpm_ratio(std::nan(""))));
    // Folding octave by octave still ends at the extremes: 1024 halvings from the largest double,
    // 1074 doublings from the smallest.
    const double huge = kelvo::fold_bpm_ratio(std::numeric_limits<double>::max());
    EXPECT_TRUE(huge >= 0.66 && huge <= 1.5);
    const double tiny = kelvo::fold_bpm_ratio(std::numeric_limits<double>::denorm_min());
    EXPECT_TRUE(tiny >= 0.66 && tiny <= 1.5);
}

TEST(Beatmatchable, NeedsTwoMeasuredPositiveTempiWithinTheGap) {
    EXPECT_TRUE(kelvo::beatmatchable(measured(126), measured(252), 0.1)) << "double tempo has gap 0";
    // Seen from 120 bpm, 130 is 8.3% away and 140 is 16.7%, on either side of the 10% limit.
    EXPECT_TRUE(kelvo::beatmatchable(measured(120), measured(130), 0.1));
    EXPECT_FALSE(kelvo::beatmatchable(measured(120), measured(140), 0.1));
    TrackFeatures old = measured(126);
    old.analyser_version = 1;
    EXPECT_FALSE(kelvo::beatmatchable(old, measured(126), 0.1));
    EXPECT_FALSE(kelvo::beatmatchable(measured(0), measured(126), 0.1));
    EXPECT_FALSE(kelvo::beatmatchable(measured(126), measured(-126), 0.1));
}

TrackFeatures scaled(double bpm, double bpm_scale) {
    TrackFeatures f = measured(bpm);
    f.calibration.bpm_scale = bpm_scale;
    return f;
}

// A tempo an octave fold would bring near any other (1e6 against 125 folds
// to a gap of 2%) is still no tempo to match on; the calibrated one counts.
TEST(Beatmatchable, TemposAndCalibrationsOutsideTheAnalysisBoundsNeverMatch) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        TrackFeatures a;
        bool matchable;
    };
    for (const Case& c :
         {Case{"1e6 bpm", measured(1e6), false}, Case{"1e300 bpm", measured(1e300), false},
          Case{"0.001 bpm", measured(0.001), false}, Case{"19 bpm", measured(19), false},
          Case{"inf", measured(inf), false}, Case{"NaN", measured(std::nan("")), false},
          Case{"scale 1e-300", scaled(125, 1e-300), false}, Case{"scale 1e300", scaled(125, 1e300), false},
          Case{"scaled to 1000 bpm", scaled(250, 4.0), false}, Case{"scale NaN", scaled(125, std::nan("")), false},
          Case{"62.5 bpm scaled by 2", scaled(62.5, 2.0), true}, Case{"250 bpm", measured(250), true}}) {
        EXPECT_EQ(kelvo::beatmatchable(c.a, measured(125), 0.1), c.matchable) << c.what;
        EXPECT_EQ(kelvo::beatmatchable(measured(125), c.a, 0.1), c.matchable) << c.what;
        const TransitionSpec spec =
            kelvo::plan_transition(c.a, measured(125), TransitionType::Structure, PlannerSettings{});
        // Pure fade exactly when the pair does not match. An out-of-bounds tempo is treated as an
        // unmeasured grid, not as a wide gap, which would give an echo or a hard cut.
        EXPECT_EQ(spec.type == TransitionType::PureFade, !c.matchable) << c.what;
    }
}

// One table for the planner's whole rule order: each row is the smallest
// pair that reaches its rule, with the earlier rules just missed.
struct PlanCase {
    const char* name;
    TrackFeatures out;
    TrackFeatures in;
    TransitionType requested;
    TransitionType type;
    // Follows from the pair as well as the type: an echo is synced between two tracks at 126 bpm
    // but not from 120 to 140, and a pure fade is unsynced even where syncing is possible.
    bool beat_sync;
    int window;
    const char* reason;
};

TrackFeatures with_segments(TrackFeatures f, std::vector<Segment> segments) {
    f.segments = std::move(segments);
    return f;
}

// The low-end rule reads low_out of the outgoing track and low_in of the incoming one, so the rows
// set the other value to 0. 0.6 on both sides is enough; 0.7 against 0.59 is not.
TrackFeatures with_low(TrackFeatures f, double low_in, double low_out) {
    f.low_in = low_in;
    f.low_out = low_out;
    return f;
}

// Keeps the tempo but takes away the version that measured() needs, so the row fails for its grid
// and not for its bpm.
TrackFeatures unmeasured_version(TrackFeatures f) {
    f.analyser_version = 1;
    return f;
}

// These texts are compared in full with spec.reason, so a change of wording in the planner has to
// be made here too.
const char* const kManual = "manual type";
const char* const kDowngraded =
    "manual type needs beat-sync but the pair cannot sync (unmeasured grid or tempo gap); downgraded to echo (masking)";
const char* const kUnmeasured = "unmeasured beat grid on one side; pure fade (no sync pretended)";
const char* const kHardCut = "tempo gap too wide to sync and the outgoing tail is near-silent; hard cut on the beat";
const char* const kGapEcho = "tempo gap too wide to sync; echo masks the tempo jump";
const char* const kBrake = "both sides hot (outro and intro energy >= 7); brake the outgoing out";
const char* const kHotEcho = "hot outro into a weak intro; echo masks the energy drop";
const char* const kLowEnd =
    "strong low-band energy on both sides; low-end handover (real lowpass/highpass sweeps, not a volume trick)";
const char* const kChop = "outgoing ends on its chorus/drop; chop its last beat";
const char* const kSameKey = "same Camelot key and tempo within 2%; 8-beat blend";
const char* const kSpinback = "long quiet intro (>= 8 beats); spinback into it";
const char* const kBlend = "beatmatchable pair, no special structure; 6-beat blend";

// Some pairs fit several rules, and their rows fix which goes first: brake before chop, low end
// before same key. Others sit on both sides of a limit: an intro of 21 beats at energy 1 gets a
// spinback, but at energy 2.5, or with 7 beats, a plain blend. A tail energy of -1 means
// unmeasured, not silent, so over a wide gap it gives an echo where 0 and 1.5 give a hard cut.
std::vector<PlanCase> plan_cases() {
    // Structure lets the planner choose by its rules. Another requested type is a manual choice,
    // which is kept unless it needs beat sync that the pair lacks; then it becomes an echo.
    const auto T = TransitionType::Structure;
    using TT = TransitionType;
    // Hot (9, where the limit is 7) and last in its track, so the incoming intro decides: energy 3
    // gives an echo, 5 is neither weak nor hot and leaves the chop that a final chorus allows.
    const Segment hot_chorus{"chorus", 300, 376, 9.0};
    // The window is 6, from the default settings, except where the same-key rule widens it to 8.
    // That rule compares folded tempos: against 126, both 125 and 252 are within 2%, and 130 is
    // not.
    return {
        {"manual chop downgraded", unmeasured_version(measured(126)), measured(126), TT::Chop, TT::Echo, false, 6,
         kDowngraded},
        {"manual brake over a wide gap downgraded", measured(120), measured(140), TT::Brake, TT::Echo, false, 6,
         kDowngraded},
        {"manual purefade drops sync", measured(126), measured(126), TT::PureFade, TT::PureFade, false, 6, kManual},
        {"manual hardcut on unsyncable pair", measured(120), measured(140), TT::HardCut, TT::HardCut, false, 6,
         kManual},
        {"manual echo on unsyncable pair", unmeasured_version(measured(120)), measured(120), TT::Echo, TT::Echo, false,
         6, kManual},
        {"manual lowend on syncable pair", measured(126), measured(125), TT::LowEnd, TT::LowEnd, true, 6, kManual},
        {"manual spinback keeps the settings window", measured(126, "6A"), measured(126, "6A"), TT::Spinback,
         TT::Spinback, true, 6, kManual},
        {"unmeasured incoming", measured(126), unmeasured_version(measured(126)), T, TT::PureFade, false, 6,
         kUnmeasured},
        {"measured but zero tempo", measured(0), measured(126), T, TT::PureFade, false, 6, kUnmeasured},
        {"measured but negative tempo", measured(126), measured(-120), T, TT::PureFade, false, 6, kUnmeasured},
        {"wide gap, near-silent tail", with_segments(measured(120), {{"outro", 0, 8, 1.5}}), measured(140), T,
         TT::HardCut, false, 6, kHardCut},
        {"wide gap, silent tail", with_segments(measured(120), {{"outro", 0, 8, 0.0}}), measured(140), T, TT::HardCut,
         false, 6, kHardCut},
        {"wide gap, audible tail", with_segments(measured(120), {{"outro", 0, 8, 3.0}}), measured(140), T, TT::Echo,
         false, 6, kGapEcho},
        {"wide gap, unmeasured tail energy", with_segments(measured(120), {{"outro", 0, 8, -1.0}}), measured(140), T,
         TT::Echo, false, 6, kGapEcho},
        {"wide gap, no segments", measured(120), measured(140), T, TT::Echo, false, 6, kGapEcho},
        {"hot outro into hot intro brakes before chop",
         with_segments(measured(126), {{"verse", 0, 300, 5.0}, {"chorus", 300, 376, 9.0}}),
         with_segments(measured(126), {{"intro", 0, 16, 8.0}}), T, TT::Brake, true, 6, kBrake},
        {"hot outro into weak intro", with_segments(measured(126), {hot_chorus}),
         with_segments(measured(126), {{"intro", 0, 16, 3.0}}), T, TT::Echo, true, 6, kHotEcho},
        {"hot outro into a middling intro chops", with_segments(measured(126), {hot_chorus}),
         with_segments(measured(126), {{"intro", 0, 16, 5.0}}), T, TT::Chop, true, 6, kChop},
        {"hot outro, incoming without segments, low end",
         with_low(with_segments(measured(126), {{"outro", 0, 8, 7.0}}), 0.0, 0.6), with_low(measured(126), 0.6, 0.0), T,
         TT::LowEnd, true, 6, kLowEnd},
        {"low end beats same key", with_low(measured(126, "6A"), 0.0, 0.7), with_low(measured(125, "6A"), 0.65, 0.0), T,
         TT::LowEnd, true, 6, kLowEnd},
        {"low end needs both sides", with_low(measured(126, "6A"), 0.0, 0.7), with_low(measured(125, "6A"), 0.59, 0.0),
         T, TT::Beatmatched, true, 8, kSameKey},
        {"same key within 2%", measured(126, "6A"), measured(125, "6A"), T, TT::Beatmatched, true, 8, kSameKey},
        {"same key at double tempo", measured(126, "6A"), measured(252, "6A"), T, TT::Beatmatched, true, 8, kSameKey},
        {"same key but 3% apart", measured(126, "6A"), measured(130, "6A"), T, TT::Beatmatched, true, 6, kBlend},
        {"long quiet intro", measured(126, "1A"),
         with_segments(measured(126, "5B"), {{"intro", 0, 21, 1.0}, {"verse", 21, 60, 7.0}}), T, TT::Spinback, true, 6,
         kSpinback},
        {"intro not quiet enough", measured(126, "1A"), with_segments(measured(126, "5B"), {{"intro", 0, 21, 2.5}}), T,
         TT::Beatmatched, true, 6, kBlend},
        {"intro too short", measured(126, "1A"), with_segments(measured(126, "5B"), {{"intro", 0, 7, 1.0}}), T,
         TT::Beatmatched, true, 6, kBlend},
        {"quiet first segment that is no intro", measured(126, "1A"),
         with_segments(measured(126, "5B"), {{"verse", 0, 21, 1.0}}), T, TT::Beatmatched, true, 6, kBlend},
        {"plain syncable pair within the gap", measured(120, "1A"), measured(130, "5B"), T, TT::Beatmatched, true, 6,
         kBlend},
    };
}

TEST(PlanTransition, RulesApplyInOrder) {
    const PlannerSettings settings;
    for (const PlanCase& c : plan_cases()) {
        const TransitionSpec spec = kelvo::plan_transition(c.out, c.in, c.requested, settings);
        EXPECT_EQ(spec.type, c.type) << c.name;
        EXPECT_EQ(spec.beat_sync, c.beat_sync) << c.name;
        EXPECT_EQ(spec.window_beats, c.window) << c.name;
        EXPECT_EQ(spec.reason, c.reason) << c.name;
    }
}

TEST(PlanTransition, EffectParametersKeepTheirStartValuesAndWindowFollowsSettings) {
    PlannerSettings settings;
    settings.window_beats = 16;
    const TransitionSpec spec =
        kelvo::plan_transition(measured(120, "1A"), measured(130, "5B"), TransitionType::Structure, settings);
    EXPECT_EQ(spec.window_beats, 16);
    EXPECT_EQ(spec.reason, kBlend) << "the reason text is fixed whatever the window";
    // Stands for a spec the planner has not touched; echo_delay_beats is checked against it, the
    // other parameters against their numbers.
    const TransitionSpec fresh;
    EXPECT_EQ(spec.echo_delay_beats, fresh.echo_delay_beats);
    EXPECT_EQ(spec.echo_feedback, 0.4);
    EXPECT_EQ(spec.echo_wet, 0.5);
    EXPECT_EQ(spec.echo_tail_beats, 2);
    EXPECT_EQ(spec.lowpass_from_hz, 18000.0);
    EXPECT_EQ(spec.lowpass_to_hz, 120.0);
    EXPECT_EQ(spec.highpass_from_hz, 300.0);
    EXPECT_EQ(spec.highpass_to_hz, 20.0);
    EXPECT_EQ(spec.chop_beats, 1);
    EXPECT_EQ(spec.spinback_beats, 2);
    EXPECT_EQ(spec.brake_end_rate, 0.05);
}

TEST(PlanTransition, HostileTemposNeverHangAndFallBackToAFade) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double bpm : {inf, -inf, std::nan(""), std::numeric_limits<double>::denorm_min()}) {
        const TransitionSpec spec =
            kelvo::plan_transition(measured(126), measured(bpm), TransitionType::Structure, PlannerSettings{});
        EXPECT_FALSE(spec.beat_sync) << bpm;
        // The smallest positive double is finite and above 0, so it is held to an unsynced result
        // but to no particular type. NaN and both infinities must end in a pure fade.
        if (!(std::isfinite(bpm) && bpm > 0)) {
            EXPECT_EQ(spec.type, TransitionType::PureFade) << bpm;
        }
    }
}

}  // namespace
