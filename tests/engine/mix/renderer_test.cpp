#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "engine/synthetic_tracks.h"
#include "kelvo/engine_rate.h"
#include "mix/declick.h"
#include "mix/renderer.h"

using kelvo::kEngineRate;
using kelvo::kSwitchFrames;
using kelvo::StretcherKind;
using kelvo::Track;
using kelvo::TransitionLog;
using kelvo::TransitionSpec;
using kelvo::TransitionType;
using kelvo_test::click_track;
using kelvo_test::constant_track;

namespace {

// Output frames per beat at 120 bpm: half a second, a whole number of frames.
constexpr size_t kFpb120 = static_cast<size_t>(kEngineRate / 2.0);

TransitionSpec spec_of(TransitionType type, bool sync, int window = 6) {
    TransitionSpec spec;
    spec.type = type;
    spec.beat_sync = sync;
    spec.window_beats = window;
    return spec;
}

float left(const std::vector<float>& buffer, size_t frame) { return buffer[frame * 2]; }

// ------------------------------------------------------------ appenders

TEST(AppendPlain, AddsScaledBeatsAndGrowsTheBuffer) {
    Track t = constant_track("t", 120, 4, 0.25f, -0.5f);
    std::vector<float> out(10 * 2, 1.0f);
    std::vector<float> gain(kFpb120, 0.5f);
    const size_t n = kelvo::append_plain(out, t, 1, 1, 5, gain);
    EXPECT_EQ(n, kFpb120);
    ASSERT_EQ(out.size(), (5 + n) * 2);
    EXPECT_FLOAT_EQ(out[4 * 2], 1.0f) << "before out_frame untouched";
    EXPECT_FLOAT_EQ(out[5 * 2], 1.125f) << "added to what was there";
    EXPECT_FLOAT_EQ(out[5 * 2 + 1], 0.75f);
    EXPECT_FLOAT_EQ(out[20 * 2], 0.125f);
}

TEST(AppendPlain, ReadsSilenceOutsideTheTrack) {
    Track t = constant_track("t", 120, 1, 0.5f, 0.5f);  // 2 beats of audio
    t.first_beat_s = 0.25;
    std::vector<float> out;
    const size_t n = kelvo::append_plain(out, t, -1, 4, 0, {});
    EXPECT_EQ(n, 4 * kFpb120);
    EXPECT_FLOAT_EQ(left(out, 0), 0.0f) << "before the audio";
    const size_t audio_start = static_cast<size_t>(0.25 * kEngineRate);
    const size_t audio_frames = static_cast<size_t>(kEngineRate);  // the track's one second
    EXPECT_FLOAT_EQ(left(out, audio_start), 0.5f) << "beat -1 is at -0.25 s";
    EXPECT_FLOAT_EQ(left(out, audio_start + audio_frames - 1), 0.5f);
    EXPECT_FLOAT_EQ(left(out, audio_start + audio_frames), 0.0f) << "past the end";
}

class AppendStretched : public ::testing::TestWithParam<StretcherKind> {};

TEST_P(AppendStretched, BeatsLandOnTheTargetGridAcrossChunks) {
    const Track t = click_track("t", 120, 0.1, 30);
    std::vector<float> out;
    const double target_bpm = 126.0;
    const size_t n = kelvo::append_stretched(out, t, 0, 40, target_bpm, 0, GetParam());
    const double dst = 60.0 / target_bpm * kEngineRate;
    EXPECT_EQ(n, 2 * static_cast<size_t>(std::llround(16 * dst)) + static_cast<size_t>(std::llround(8 * dst)));
    EXPECT_EQ(out.size(), n * 2);

    // The phase vocoder writes each grain unscaled, so at this rate its clicks
    // sit about a millisecond late, and stretching smears an onset a little.
    const auto found = kelvo_test::onsets(out, 0.2f, 5000);
    ASSERT_GE(found.size(), 38u);
    for (size_t i = 0; i < found.size(); ++i) {
        const double nearest = std::round(found[i] / dst) * dst;
        EXPECT_NEAR(static_cast<double>(found[i]), nearest, 0.0025 * kEngineRate) << "click " << i;
    }
}

TEST_P(AppendStretched, SameTempoIsAPlainCopyAndNoBeatsIsNothing) {
    const Track t = click_track("t", 120, 0.1, 10);
    std::vector<float> stretched, plain;
    EXPECT_EQ(kelvo::append_stretched(stretched, t, 2, 4, 120.0, 0, GetParam()), 4 * kFpb120);
    kelvo::append_plain(plain, t, 2, 4, 0, {});
    EXPECT_EQ(stretched, plain);
    EXPECT_EQ(kelvo::append_stretched(stretched, t, 2, 0, 125.0, 0, GetParam()), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothStretchers, AppendStretched,
                         ::testing::Values(StretcherKind::PhaseVocoder, StretcherKind::RubberBand));

// ------------------------------------------------------------ corrector

struct CorrectorRun {
    TransitionLog log;
    std::vector<float> out;
};

CorrectorRun render_pair(double phase_beats, double b_bpm = 120.0, StretcherKind kind = StretcherKind::PhaseVocoder) {
    const Track a = click_track("a", 120, 0.05, 40);
    const Track b = click_track("b", b_bpm, 0.05, 40);
    CorrectorRun run;
    kelvo::render_transition_into(run.out, a, 16, b, 16, 6, 6, "beatmatched", phase_beats, 120.0, run.log, kind);
    return run;
}

TEST(BeatCorrector, OnTheBeatStaysAtTheCentreRate) {
    const CorrectorRun run = render_pair(0.0);
    ASSERT_EQ(run.log.beat_errors.size(), 6u);
    for (const auto& e : run.log.beat_errors) {
        EXPECT_NEAR(e.error_beats, 0.0, 0.01) << e.beat;
        EXPECT_FALSE(e.jumped);
    }
    EXPECT_EQ(run.log.jump_corrections, 0);
    EXPECT_DOUBLE_EQ(run.log.rate_center, 1.0);
    EXPECT_NEAR(run.log.rate_final, 1.0, 0.005);
    EXPECT_FALSE(run.log.fallback);
}

// An incoming click track at 126 bpm entering a silent 120 bpm one `offset`
// beats late, over a 6-beat window and 16 more beats of its leg: B's clicks
// alone, beat k of its leg due at output frame kPre + k x 22050.
struct SettlingRun {
    TransitionLog log;
    std::vector<double> centres;  // per beat, where its click's energy lies
};

// The energy centre of each beat's click, half a beat either side of where
// it is due: the phase vocoder smears a click's leading edge over its window,
// but not where its energy lies.
std::vector<double> click_centres(const std::vector<float>& out, size_t first_due, int beats) {
    std::vector<double> centres;
    const double half = kFpb120 / 2.0;
    for (int k = 0; k < beats; ++k) {
        const double due = static_cast<double>(first_due) + k * static_cast<double>(kFpb120);
        double weighted = 0.0;
        double energy = 0.0;
        for (size_t i = static_cast<size_t>(due - half); i < static_cast<size_t>(due + half) && i < out.size() / 2;
             ++i) {
            const double x = out[i * 2];
            weighted += static_cast<double>(i) * x * x;
            energy += x * x;
        }
        centres.push_back(energy > 0.0 ? weighted / energy : 0.0);
    }
    return centres;
}

constexpr int kSettlePreBeats = 2;

SettlingRun settle(double offset, StretcherKind kind) {
    const Track a = constant_track("a", 120, 30, 0.0f, 0.0f);
    const Track b = click_track("b", 126, 0.05, 30);
    SettlingRun run;
    std::vector<float> out;
    auto a_leg = std::make_unique<kelvo::LegStream>(a, 0, 0.0, 120.0, kind);
    const kelvo::TransitionRender r{
        kelvo::default_transition_spec("beatmatched"), kSettlePreBeats, 0, offset, 120.0, kind, 1.0f};
    std::unique_ptr<kelvo::LegStream> b_leg =
        kelvo::render_transition_from_leg(out, a, std::move(a_leg), b, 4, r, run.log);
    b_leg->render_beats(out, 16);
    run.centres = click_centres(out, kSettlePreBeats * kFpb120, 6 + 16);
    return run;
}

class Settling : public ::testing::TestWithParam<StretcherKind> {};

// Within 2 ms from the fourth beat of the window on, measured in the audio
// against the same render without the offset (which cancels how the
// stretcher shapes an onset), and in the corrector's own record.
TEST_P(Settling, AnOffsetIsRemovedWithoutOvershootAndStaysRemovedThroughTheLeg) {
    const double two_ms = 0.002 * kEngineRate;
    const SettlingRun reference = settle(0.0, GetParam());
    struct Case {
        double offset;
        bool jumps_first;
    };
    for (const Case c : {Case{0.05, false}, Case{0.25, true}}) {
        const SettlingRun run = settle(c.offset, GetParam());
        ASSERT_FALSE(run.log.beat_errors.empty()) << c.offset;
        const auto& first = run.log.beat_errors.front();
        EXPECT_EQ(first.beat, 1) << c.offset;
        EXPECT_NEAR(first.error_beats, -c.offset, 0.01) << c.offset << ": B lands early by the offset";
        EXPECT_EQ(first.jumped, c.jumps_first) << c.offset;
        EXPECT_EQ(run.log.jump_corrections, c.jumps_first ? 1 : 0) << c.offset;
        for (const auto& e : run.log.beat_errors) {
            EXPECT_GE(e.rate, run.log.rate_center - 0.02 - 1e-12) << c.offset;
            EXPECT_LE(e.rate, run.log.rate_center + 0.02 + 1e-12) << c.offset;
            if (e.beat >= 4) {
                EXPECT_LT(std::fabs(e.error_beats) * kFpb120, two_ms) << c.offset << " beat " << e.beat;
            }
        }

        // Beat 0 opens the window; from its fourth beat on, and through the
        // 16 beats after it, both renders agree.
        for (size_t k = 4; k < run.centres.size(); ++k) {
            const double apart = run.centres[k] - reference.centres[k];
            EXPECT_LT(std::fabs(apart), two_ms) << c.offset << " beat " << k << " apart " << apart;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothStretchers, Settling,
                         ::testing::Values(StretcherKind::PhaseVocoder, StretcherKind::RubberBand));

TEST(BeatCorrector, StretchedIncomingReportsItsCentreRate) {
    const CorrectorRun run = render_pair(0.0, 126.0);
    EXPECT_NEAR(run.log.rate_center, 120.0 / 126.0, 1e-12) << "input frames per output frame";
    for (const auto& e : run.log.beat_errors) EXPECT_NEAR(e.error_beats, 0.0, 0.02) << e.beat;
}

// ------------------------------------------------------------ shapes

TEST(TransitionWindow, LengthIsClampedAndLogged) {
    struct Case {
        int requested, used;
    };
    const Track a = constant_track("a", 120, 30, 0.1f, 0.1f);
    const Track b = constant_track("b", 120, 30, 0.1f, 0.1f);
    for (const Case& c : {Case{1, 2}, Case{2, 2}, Case{0, 6}, Case{-3, 6}, Case{3, 3}, Case{16, 16}, Case{40, 16}}) {
        std::vector<float> out;
        TransitionLog log;
        const int end =
            kelvo::render_transition_spec(out, a, 0, b, 16, 4, 6, spec_of(TransitionType::PureFade, false, c.requested),
                                          0.0, 120.0, log, StretcherKind::PhaseVocoder);
        EXPECT_EQ(log.window_beats, c.used) << c.requested;
        EXPECT_EQ(end, 16 + c.used + 6) << c.requested;
        EXPECT_EQ(out.size() / 2, (4 + c.used + 6) * kFpb120) << c.requested;
    }
}

// The cut is over by the window start: A whole until the switch's last
// milliseconds before it, B alone and whole from the window's first frame,
// and between them B rising from its own frames before its beat, no step.
TEST(TransitionKinds, HardCutSwitchesAtTheWindowStart) {
    const Track a = constant_track("a", 120, 30, 0.5f, 0.5f);
    const Track b = constant_track("b", 120, 30, 0.25f, 0.25f);
    std::vector<float> out(100 * 2, 0.0f);
    TransitionLog log;
    kelvo::render_transition_spec(out, a, 0, b, 2, 2, 2, spec_of(TransitionType::HardCut, false), 0.0, 120.0, log,
                                  StretcherKind::PhaseVocoder);
    const size_t base = 100, pre = 2 * kFpb120;
    EXPECT_FLOAT_EQ(left(out, base), 0.5f);
    EXPECT_FLOAT_EQ(left(out, base + pre - kSwitchFrames - 1), 0.5f) << "A whole until the switch";
    for (size_t k = base + pre - kSwitchFrames; k <= base + pre; ++k)
        EXPECT_LT(std::fabs(left(out, k) - left(out, k - 1)), 0.02f) << "a step " << k - base - pre << " from the cut";
    EXPECT_FLOAT_EQ(left(out, base + pre), 0.25f) << "B at full level from the first window frame";
    EXPECT_FLOAT_EQ(left(out, base + pre + 6 * kFpb120 - 1), 0.25f);
    EXPECT_EQ(out.size() / 2, base + pre + 8 * kFpb120);
}

class HardCutOnto : public ::testing::TestWithParam<StretcherKind> {};

// Cut to on its beat, a stretched B's first beat is heard whole on the
// window's first frame: a stretch that starts from nothing would lose it.
TEST_P(HardCutOnto, TheIncomingBeatIsWholeOnTheWindowStart) {
    const Track a = constant_track("a", 120, 30, 0.1f, 0.1f);
    const Track b = click_track("b", 120, 0.0, 30);
    std::vector<float> out;
    TransitionLog log;
    kelvo::render_transition_spec(out, a, 0, b, 4, 2, 2, spec_of(TransitionType::HardCut, true), 0.0, 120.0, log,
                                  GetParam());
    const size_t pre = 2 * kFpb120;
    EXPECT_FLOAT_EQ(left(out, pre - kSwitchFrames - 1), 0.1f) << "A whole until the switch";
    EXPECT_NEAR(left(out, pre), 0.8f, 0.01f) << "the click's first frame, at full level";
}

INSTANTIATE_TEST_SUITE_P(BothStretchers, HardCutOnto,
                         ::testing::Values(StretcherKind::PhaseVocoder, StretcherKind::RubberBand));

TEST(TransitionKinds, EchoTailCarriesOnlyEchoesAtFullLevel) {
    Track a = constant_track("a", 120, 30, 0.0f, 0.0f);
    const Track b = constant_track("b", 120, 30, 0.0f, 0.0f);
    const size_t pre = 2 * kFpb120, win = 6 * kFpb120;
    const size_t delay = std::llround(0.75 * kFpb120);
    const size_t impulse = pre + win - delay / 2;  // its echoes fall into the tail
    a.samples[impulse * 2] = 1.0f;
    std::vector<float> out;
    TransitionLog log;
    kelvo::render_transition_spec(out, a, 0, b, 0, 2, 0, spec_of(TransitionType::Echo, false), 0.0, 120.0, log,
                                  StretcherKind::PhaseVocoder);
    EXPECT_EQ(out.size() / 2, pre + win + 2 * kFpb120) << "A's extent grows by two beats of tail";
    EXPECT_NEAR(left(out, impulse + delay), 0.5f, 1e-6);
    EXPECT_NEAR(left(out, impulse + 2 * delay), 0.2f, 1e-6);
    EXPECT_NEAR(left(out, impulse + 3 * delay), 0.08f, 1e-6);
    EXPECT_FLOAT_EQ(left(out, impulse + delay + 1), 0.0f);
}

TEST(TransitionKinds, ChopWithoutLeadInRepeatsTheFirstWindowFrame) {
    Track a = constant_track("a", 120, 30, 0.0f, 0.0f);
    a.samples[0] = 0.5f;
    const Track b = constant_track("b", 120, 30, 0.0f, 0.0f);
    std::vector<float> out;
    TransitionLog log;
    kelvo::render_transition_spec(out, a, 0, b, 0, 0, 0, spec_of(TransitionType::Chop, false), 0.0, 120.0, log,
                                  StretcherKind::PhaseVocoder);
    const double gains[] = {1.0, 0.8, 0.65, 0.5, 0.38, 0.28, 0.28, 0.28};
    for (size_t k = 0; k < 8; ++k) EXPECT_NEAR(left(out, k), 0.5 * gains[k], 1e-6) << k;
    EXPECT_NEAR(left(out, 6 * kFpb120 - kSwitchFrames - 1), 0.14, 1e-6) << "no fade on a chop";
    EXPECT_LT(std::fabs(left(out, 6 * kFpb120 - 1)), 1e-3) << "its last repeat closes as the window ends";
}

TEST(TransitionKinds, ChopRepeatsTheLastBeatAtFallingLevels) {
    Track a = click_track("a", 120, 0.0, 30);
    const Track b = constant_track("b", 120, 30, 0.0f, 0.0f);
    std::vector<float> out;
    TransitionLog log;
    kelvo::render_transition_spec(out, a, 0, b, 0, 2, 0, spec_of(TransitionType::Chop, false), 0.0, 120.0, log,
                                  StretcherKind::PhaseVocoder);
    const double gains[] = {1.0, 0.8, 0.65, 0.5, 0.38, 0.28};
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(left(out, 2 * kFpb120 + k * kFpb120), 0.8 * gains[k], 1e-6) << "repeat " << k;
}

TEST(TransitionKinds, SpinbackLeavesOnlyTheFirstWindowBeat) {
    const Track a = constant_track("a", 120, 30, 0.5f, 0.5f);
    const Track b = constant_track("b", 120, 30, 0.0f, 0.0f);
    std::vector<float> out;
    TransitionLog log;
    kelvo::render_transition_spec(out, a, 0, b, 0, 4, 0, spec_of(TransitionType::Spinback, false), 0.0, 120.0, log,
                                  StretcherKind::PhaseVocoder);
    const size_t pre = 4 * kFpb120;
    EXPECT_FLOAT_EQ(left(out, pre), 0.5f) << "no fade on a spinback";
    EXPECT_FLOAT_EQ(left(out, pre + kFpb120 - kSwitchFrames - 1), 0.5f)
        << "two beats reversed last one beat at 1x to 3x";
    EXPECT_LT(std::fabs(left(out, pre + kFpb120 - 1)), 1e-3) << "and close as it ends";
    for (size_t k = kFpb120; k < 6 * kFpb120; k += 997) EXPECT_EQ(left(out, pre + k), 0.0f) << k;
}

// A held tone that peaks on every beat of A and flips its sign from one beat
// to the next, so that any switch of A's material on a beat is as steep a
// step as it can be.
Track peaking_tone(const std::string& id, double bpm, double hz) {
    Track t = constant_track(id, bpm, 30, 0.0f, 0.0f);
    for (size_t i = 0; i < t.frames(); ++i)
        t.samples[i * 2] = t.samples[i * 2 + 1] = static_cast<float>(0.5 * std::cos(2 * M_PI * hz * i / kEngineRate));
    return t;
}

struct SwitchCase {
    TransitionType type;
    StretcherKind kind;
};

class MaterialSwitches : public ::testing::TestWithParam<SwitchCase> {};

// A chop's repeats and its end, a spinback's reversal and its end, and a hard
// cut switch between held tones without a step: from one frame to the next
// the piece never moves by more than 0.1, about what the spinback's tone at
// three times its speed moves by itself (0.07), where a switch within a
// sample moves by up to 1.
TEST_P(MaterialSwitches, AHeldToneNeverSteps) {
    const Track a = peaking_tone("a", 120, 311.0);  // 155.5 periods a beat
    const Track b = peaking_tone("b", 125, 415.0);
    std::vector<float> out;
    TransitionLog log;
    kelvo::render_transition_spec(out, a, 0, b, 8, 2, 2, spec_of(GetParam().type, true), 0.0, 120.0, log,
                                  GetParam().kind);
    ASSERT_EQ(out.size() / 2, 10 * kFpb120);
    float worst = 0.0f;
    size_t at = 0;
    for (size_t k = 1; k < out.size() / 2; ++k) {
        const float step = std::fabs(left(out, k) - left(out, k - 1));
        if (step > worst) std::tie(worst, at) = std::make_tuple(step, k);
    }
    EXPECT_LT(worst, 0.1f) << kelvo::transition_type_name(GetParam().type) << ", at beat "
                           << static_cast<double>(at) / kFpb120;
}

INSTANTIATE_TEST_SUITE_P(KindsAndStretchers, MaterialSwitches,
                         ::testing::Values(SwitchCase{TransitionType::Chop, StretcherKind::PhaseVocoder},
                                           SwitchCase{TransitionType::Chop, StretcherKind::RubberBand},
                                           SwitchCase{TransitionType::Spinback, StretcherKind::PhaseVocoder},
                                           SwitchCase{TransitionType::Spinback, StretcherKind::RubberBand},
                                           SwitchCase{TransitionType::HardCut, StretcherKind::PhaseVocoder},
                                           SwitchCase{TransitionType::HardCut, StretcherKind::RubberBand}));

TEST(TransitionKinds, BrakeSlowsTheWindowDown) {
    Track a = constant_track("a", 120, 30, 0.0f, 0.0f);
    for (size_t i = 0; i < a.frames(); ++i) a.samples[i * 2] = static_cast<float>(i) * 1e-6f;
    const Track b = constant_track("b", 120, 30, 0.0f, 0.0f);
    std::vector<float> out;
    TransitionLog log;
    kelvo::render_transition_spec(out, a, 0, b, 0, 1, 0, spec_of(TransitionType::Brake, false), 0.0, 120.0, log,
                                  StretcherKind::PhaseVocoder);
    const double pre = kFpb120, win = 6.0 * kFpb120;
    // Read position after j frames: sum of rates 1 + (i / win)(0.05 - 1).
    for (double j : {1000.0, 40000.0, 100000.0}) {
        const double pos = j + (0.05 - 1.0) / win * (j - 1) * j / 2;
        const double fade = std::cos(j / win * M_PI / 2);
        EXPECT_NEAR(left(out, static_cast<size_t>(pre + j)), (pre + pos) * 1e-6 * fade, 2e-6) << j;
    }
}

TEST(TransitionKinds, LowEndFiltersBothSides) {
    Track a = constant_track("a", 120, 30, 0.0f, 0.0f);
    for (size_t i = 0; i < a.frames(); ++i)
        a.samples[i * 2] = a.samples[i * 2 + 1] =
            static_cast<float>(0.5 * std::sin(2 * M_PI * 5000.0 * i / a.sample_rate));
    const Track b = constant_track("b", 120, 30, 0.5f, 0.5f);
    std::vector<float> out;
    TransitionLog log;
    kelvo::render_transition_spec(out, a, 0, b, 0, 2, 2, spec_of(TransitionType::LowEnd, false), 0.0, 120.0, log,
                                  StretcherKind::PhaseVocoder);
    const size_t pre = 2 * kFpb120, win = 6 * kFpb120;
    auto peak = [&](size_t from, size_t to) {
        float m = 0;
        for (size_t i = from; i < to; ++i) m = std::max(m, std::fabs(left(out, i)));
        return m;
    };
    EXPECT_GT(peak(0, pre), 0.45f) << "before the window A is untouched";
    // Late in the window A's low-pass is near 120 Hz and B's high-pass has
    // removed its DC: both near silence.
    EXPECT_LT(peak(pre + win - kFpb120, pre + win), 0.01f);
    EXPECT_NEAR(left(out, pre + win + 1000), 0.5f, 1e-6) << "B unfiltered after the window";
}

TEST(TransitionKinds, PureFadeNeverSyncsAndFadesAreEqualPower) {
    const Track a = constant_track("a", 120, 30, 1.0f, 1.0f);
    const Track b = constant_track("b", 125, 30, 1.0f, 1.0f);
    std::vector<float> out;
    TransitionLog log;
    const int end = kelvo::render_transition_spec(out, a, 0, b, 16, 0, 6, spec_of(TransitionType::PureFade, true), 0.0,
                                                  120.0, log, StretcherKind::PhaseVocoder);
    EXPECT_EQ(end, 28);
    EXPECT_TRUE(log.fallback);
    EXPECT_EQ(log.mode, "purefade");
    EXPECT_EQ(log.type, "purefade");
    EXPECT_EQ(log.rate_center, 1.0);
    EXPECT_TRUE(log.beat_errors.empty());
    // cos + sin over the window: power constant, so the mid-point sums to sqrt(2).
    EXPECT_NEAR(left(out, 3 * kFpb120), std::sqrt(2.0), 1e-3);
    EXPECT_EQ(out.size() / 2, static_cast<size_t>(std::llround(12 * 60.0 / 125.0 * kEngineRate)))
        << "B at its own rate";
}

TEST(TransitionKinds, LogNamesEveryKind) {
    const Track a = constant_track("a \"x\"", 120, 30, 0.1f, 0.1f);
    const Track b = constant_track("b", 120, 30, 0.1f, 0.1f);
    for (int t = 0; t <= 8; ++t) {
        std::vector<float> out;
        TransitionLog log;
        kelvo::render_transition_spec(out, a, 0, b, 0, 2, 2, spec_of(static_cast<TransitionType>(t), false), 0.0, 120.0,
                                      log, StretcherKind::PhaseVocoder);
        EXPECT_EQ(log.type, kelvo::transition_type_name(static_cast<TransitionType>(t)));
        EXPECT_EQ(log.mode, t == 7 ? "purefade" : "beatmatched");
        EXPECT_EQ(log.from, "a \"x\"");
        EXPECT_EQ(log.to, "b");
    }
}

}  // namespace

namespace {

// Beats a record may carry, however absurd: the piece is rendered from
// whatever audio lies there (silence past the end) and the beat returned is
// held at the ends of int instead of wrapping (6 window and 4 more beats).
TEST(HostileBeats, RenderAsSilenceOutsideTheAudioAndNeverWrap) {
    const Track a = click_track("a", 120, 0.0, 10);
    const Track b = click_track("b", 126, 0.0, 10);
    struct Case {
        int a_beat;
        int b_beat;
        int returned;
    };
    const Case cases[] = {
        {0, INT_MAX, INT_MAX},  {0, INT_MAX - 3, INT_MAX}, {INT_MIN, INT_MIN, INT_MIN + 10},
        {INT_MAX, -1000, -990}, {400, 400, 410},
    };
    for (const Case& c : cases) {
        for (const StretcherKind kind : {StretcherKind::PhaseVocoder, StretcherKind::RubberBand}) {
            std::vector<float> out;
            TransitionLog log;
            const int end = kelvo::render_transition_spec(
                out, a, c.a_beat, b, c.b_beat, 2, 4, spec_of(TransitionType::Beatmatched, true), 0.0, 120.0, log, kind);
            EXPECT_EQ(end, c.returned) << c.a_beat << " " << c.b_beat;
            EXPECT_EQ(out.size() / 2, 12 * kFpb120) << "2 + 6 + 4 beats at 120 bpm";
            for (float x : out) ASSERT_TRUE(std::isfinite(x));
        }
    }
}

}  // namespace
