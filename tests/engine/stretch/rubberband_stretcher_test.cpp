/*
 * Tests the Rubber Band adapter for output length, complete delivery of the input, pitch, click
 * timing, jumps, bad arguments and mono handling. Signals run through the shared stretch() helper,
 * whose step reports predict where an input frame should come out; the audio is then searched near
 * that place. Tests of clamping and ignored arguments drive a RubberBandStretcher step by step.
 * Jumps are judged by comparing a jumped run with a plain one at the same rate.
 */
#include "stretch/rubberband_stretcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "stretch_fixtures.h"

namespace kelvo {
namespace {

using namespace kelvo_test;

constexpr StretcherKind kAdapter = StretcherKind::RubberBand;

// The clicks come out smeared over a few hundred frames; their loudest
// sample marks where they landed.
double loudest_frame_near(const Signal& s, double centre, double radius = 1000.0) {
    // The window is cut to the signal at both ends, so clicks near the start or the end can be
    // searched for. Only channel 0 is read, and of equally loud samples the earliest wins. If the
    // window lies wholly past the end, its first frame is returned without reading a sample.
    const auto first = static_cast<size_t>(std::max(0.0, centre - radius));
    const auto last = std::min(s.frames(), static_cast<size_t>(centre + radius));
    size_t loudest = first;
    for (size_t i = first; i < last; ++i) {
        if (std::fabs(s.at(i, 0)) > std::fabs(s.at(loudest, 0))) loudest = i;
    }
    return static_cast<double>(loudest);
}

struct TargetCase {
    double rate;
    size_t target;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same namespace as TargetCase. Failures then show the rate and target instead of raw bytes.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << "rate " << c.rate << ", target " << c.target; }

class RubberBandTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(RubberBandTargetTest, YieldsExactlyTheTargetLength) {
    const TargetCase c = GetParam();
    const Stretched s = stretch(kAdapter, tone(440.0, 3.0, 2), c.rate, c.target);
    EXPECT_EQ(s.audio.frames(), c.target);
}

// Each target can be reached from the 3 s tone: even at rate 2.0 the 132300 input frames give
// about 66150, more than the 60000 asked for. A target of 1 checks that surplus output from the
// library is cut off.
INSTANTIATE_TEST_SUITE_P(Cases, RubberBandTargetTest,
                         ::testing::Values(TargetCase{1.0, 44100}, TargetCase{1.04, 30001}, TargetCase{0.9, 100000},
                                           TargetCase{1.1, 1}, TargetCase{2.0, 60000}));

class RubberBandRunToEndTest : public ::testing::TestWithParam<TargetCase> {};

// Without a reachable target the stretcher goes on until the library has
// flushed the last input frame.
TEST_P(RubberBandRunToEndTest, DeliversTheWholeInput) {
    const TargetCase c = GetParam();
    const Signal input = click_train(3.0, ClickTail::ClickNearTheEnd);
    const Stretched s = stretch(kAdapter, input, c.rate, c.target);

    // The output must be at least as long as the input divided by the rate, or the tail was lost.
    // The 8192 frames above that allow for extra material from flushing.
    const double nominal = static_cast<double>(input.frames()) / c.rate;
    EXPECT_GE(static_cast<double>(s.audio.frames()), nominal);
    EXPECT_LE(static_cast<double>(s.audio.frames()), nominal + 8192.0);

    const std::optional<double> last_click =
        reported_output_frame(s.reports, input.clicks.back(), ReportingStep::First);
    ASSERT_TRUE(last_click.has_value());
    // Length alone could be met with silence, so the click close to the end of the input must also
    // be found where the reports place it.
    EXPECT_NEAR(loudest_frame_near(s.audio, *last_click), *last_click, kOneMillisecondFrames);
}

// A target of 0 means none. The last case asks for 10 * 44100 * 3 = 1323000 frames, ten times what
// 3 s of input yields at rate 1.0, so the end of the input has to stop it.
INSTANTIATE_TEST_SUITE_P(Cases, RubberBandRunToEndTest,
                         ::testing::Values(TargetCase{0.9, 0}, TargetCase{1.04, 0}, TargetCase{1.1, 0},
                                           TargetCase{1.0, 10 * 44100 * 3}));

class RubberBandRateTest : public ::testing::TestWithParam<double> {};

TEST_P(RubberBandRateTest, KeepsThePitch) {
    const Stretched s = stretch(kAdapter, tone(440.0, 3.0, 2), GetParam());
    const size_t half_second = 22050;
    // Half a second is cut from either end before measuring, so more than two seconds of output
    // leaves over one second of settled tone for the count.
    ASSERT_GT(s.audio.frames(), 4 * half_second);
    EXPECT_NEAR(zero_crossing_hz(s.audio, 0, half_second, s.audio.frames() - half_second), 440.0, 1.0);
}

// Clicks from the first half second are left out: the library is still
// settling there.
TEST_P(RubberBandRateTest, ClicksLandWhereTheStepReportsSay) {
    const Signal input = click_train(6.0, ClickTail::ClickNearTheEnd);
    const Stretched s = stretch(kAdapter, input, GetParam());
    size_t checked = 0;
    for (size_t x : input.clicks) {
        if (x < 22050) continue;
        const std::optional<double> predicted = reported_output_frame(s.reports, x, ReportingStep::First);
        ASSERT_TRUE(predicted.has_value()) << "click at " << x << " never analysed";
        EXPECT_NEAR(loudest_frame_near(s.audio, *predicted), *predicted, kOneMillisecondFrames) << "click at " << x;
        ++checked;
    }
    // Guards against a pass with nothing tested, since early clicks are skipped in the loop.
    EXPECT_GT(checked, 20u);
}

INSTANTIATE_TEST_SUITE_P(Rates, RubberBandRateTest, ::testing::Values(0.9, 1.0, 1.04, 1.1));

// The delta is in input frames. A positive one skips material, a negative one plays some of it
// again.
struct JumpCase {
    double rate;
    double delta;
};

void PrintTo(const JumpCase& c, std::ostream* os) { *os << "rate " << c.rate << ", jump " << c.delta; }

class RubberBandJumpTest : public ::testing::TestWithParam<JumpCase> {};

TEST_P(RubberBandJumpTest, LaterMaterialShiftsByDeltaOverRate) {
    const JumpCase c = GetParam();
    const Signal input = click_train(6.0, ClickTail::ClickNearTheEnd);
    const size_t jump_after_steps = 150;
    double read_pos_before_jump = 0.0;
    double read_pos_after_jump = 0.0;
    const Stretched plain = stretch(kAdapter, input, c.rate);
    const Stretched jumped = stretch(kAdapter, input, c.rate, 0, [&](TimeStretcher& stretcher, size_t steps_done) {
        if (steps_done != jump_after_steps) return;
        read_pos_before_jump = stretcher.read_pos_frames();
        stretcher.adjust_read_pos(c.delta);
        read_pos_after_jump = stretcher.read_pos_frames();
    });
    // Equality here shows that the jump was applied in full and not clamped at an end of the
    // input, which the expected shift of delta / rate depends on.
    EXPECT_DOUBLE_EQ(read_pos_after_jump, read_pos_before_jump + c.delta);

    // Only material that comes out once, after the new instance's start-up.
    const double settled_from = std::max(read_pos_before_jump, read_pos_after_jump) + 4096.0;
    size_t checked = 0;
    for (size_t x : input.clicks) {
        // Clicks in the last 22050 input frames are also left out, which keeps the end of the
        // input away from the comparison.
        if (static_cast<double>(x) < settled_from || x + 22050 > input.frames()) continue;
        const std::optional<double> predicted = reported_output_frame(plain.reports, x, ReportingStep::First);
        ASSERT_TRUE(predicted.has_value()) << "click at " << x << " never analysed";
        // The expected place starts from where the click was found in the plain run, not from its
        // prediction, so only the shift is tested. Skipping 1000 frames at rate 0.9 brings clicks
        // about 1111 output frames earlier; going back 2205 at rate 1.1 makes them about 2005
        // later.
        const double expected = loudest_frame_near(plain.audio, *predicted) - c.delta / c.rate;
        EXPECT_NEAR(loudest_frame_near(jumped.audio, expected), expected, kOneMillisecondFrames) << "click at " << x;
        ++checked;
    }
    EXPECT_GT(checked, 10u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RubberBandJumpTest,
                         ::testing::Values(JumpCase{1.0, 256.0}, JumpCase{1.0, 4410.0}, JumpCase{0.9, 1000.0},
                                           JumpCase{1.1, -2205.0}));

class RubberBandStretcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        stretcher.set_input(input.samples.data(), input.frames());
        stretcher.set_rate(1.25);
    }

    // Declared before the stretcher and so destroyed after it, which keeps the samples alive for
    // as long as the stretcher that was given their pointer.
    Signal input = tone(440.0, 1.0, 2);
    RubberBandStretcher stretcher{2, kEngineRate};
};

TEST_F(RubberBandStretcherTest, JumpPastTheEndClampsAndEndsStepping) {
    ASSERT_TRUE(stretcher.step());
    // The position stops at the input length, where nothing is left to read, so the next step
    // reports the end.
    stretcher.adjust_read_pos(1e9);
    EXPECT_EQ(stretcher.read_pos_frames(), static_cast<double>(input.frames()));
    EXPECT_FALSE(stretcher.step());
}

TEST_F(RubberBandStretcherTest, JumpBeforeTheStartClampsToTheFirstFrame) {
    ASSERT_TRUE(stretcher.step());
    // Unlike the phase vocoder, which reads silence before the start, the adapter clamps to frame
    // 0, and the next step reports that frame.
    stretcher.adjust_read_pos(-1e9);
    EXPECT_EQ(stretcher.read_pos_frames(), 0.0);
    ASSERT_TRUE(stretcher.step());
    EXPECT_EQ(stretcher.last_frame0(), 0);
}

TEST_F(RubberBandStretcherTest, ScaleReportsTheRateOnlyOnceStepped) {
    // SetUp has already set the rate to 1.25, yet the scale stays 1.0 until a step has used it;
    // then it is 1 / 1.25 = 0.8.
    EXPECT_EQ(stretcher.last_input_to_output_scale(), 1.0);
    ASSERT_TRUE(stretcher.step());
    EXPECT_DOUBLE_EQ(stretcher.last_input_to_output_scale(), 0.8);
}

TEST_F(RubberBandStretcherTest, NonsenseArgumentsAreIgnored) {
    for (double rate : {0.0, -1.0, 1e-6, 0.249, 4.001, 100.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()})
        stretcher.set_rate(rate);
    // The rate must stay at the 1.25 from SetUp, so a refused value neither replaces it nor resets
    // it to 1.0.
    EXPECT_EQ(stretcher.rate(), 1.25) << "rates out of bounds are refused";
    stretcher.adjust_read_pos(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(stretcher.read_pos_frames(), 0.0);
    EXPECT_TRUE(stretcher.step());
}

TEST(RubberBandStretcher, EmptyOrMissingInputProducesNothing) {
    RubberBandStretcher never_given_input(2, kEngineRate);
    EXPECT_FALSE(never_given_input.step());

    RubberBandStretcher null_input(2, kEngineRate);
    // The frame count is nonzero on purpose: a null pointer has to count as no input whatever
    // length comes with it. Calling finish without a successful step must also leave the output
    // empty.
    null_input.set_input(nullptr, 1000);
    EXPECT_FALSE(null_input.step());
    null_input.finish();
    EXPECT_TRUE(null_input.output().empty());
}

// The library always runs two channels and a mono caller hears their mean,
// so a mono track comes out as a stereo track with two equal channels does,
// at full level.
TEST(RubberBandStretcher, MonoInputIsDuplicatedIntoBothChannels) {
    const Stretched mono = stretch(kAdapter, tone(440.0, 1.0, 1), 1.1);
    const Stretched stereo = stretch(kAdapter, tone(440.0, 1.0, 2), 1.1);
    ASSERT_EQ(mono.audio.frames(), stereo.audio.frames());
    ASSERT_GT(mono.audio.frames(), 0u);
    double energy = 0.0;
    for (size_t i = 0; i < mono.audio.frames(); ++i) {
        ASSERT_FLOAT_EQ(mono.audio.at(i, 0), stereo.audio.at(i, 0)) << "frame " << i;
        ASSERT_FLOAT_EQ(stereo.audio.at(i, 1), stereo.audio.at(i, 0)) << "frame " << i;
        energy += mono.audio.at(i, 0) * mono.audio.at(i, 0);
    }
    // Two silent outputs would pass the equality checks above, so the level is checked too. A sine
    // of peak A has a mean square of A * A / 2, so 0.05 corresponds to a peak of about 0.32.
    EXPECT_GT(energy / static_cast<double>(mono.audio.frames()), 0.05);
}

TEST(RubberBandStretcher, FactorySelectsTheAdapterForKindOne) {
    const std::unique_ptr<TimeStretcher> adapter = make_stretcher(StretcherKind::RubberBand, 2, kEngineRate);
    // A kind outside the named ones must still yield a usable stretcher. The null check below is
    // needed because dynamic_cast on a null pointer also gives null and would let the last
    // expectation pass.
    const std::unique_ptr<TimeStretcher> other = make_stretcher(static_cast<StretcherKind>(7), 2, kEngineRate);
    EXPECT_NE(dynamic_cast<RubberBandStretcher*>(adapter.get()), nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(dynamic_cast<RubberBandStretcher*>(other.get()), nullptr);
}

// Rubber Band numbers its faster engine 2 and its finer one 3.
TEST(RubberBandStretcher, LibraryRunsTheFinerEngine) { EXPECT_EQ(rb_engine_version(), 3); }

}  // namespace
}  // namespace kelvo
