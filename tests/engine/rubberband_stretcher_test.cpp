/*
 * Stretches sines and click trains with the Rubber Band adapter and checks length, pitch and
 * timing of the output. The helper stretch() sets input, rate and target, steps until the
 * stretcher has no more to do, then finishes it and takes the output, noting a report after every
 * step. Those reports predict where an input frame lands, and the tests look for the loudest
 * sample near that place. Parameterised suites repeat this over rates, targets and jumps, while
 * the fixture tests call the stretcher directly for its edge cases.
 */
#include "rubberband_stretcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace kelvo {
namespace {

constexpr double kSampleRate = 44100.0;
// One millisecond is 44.1 frames at this rate, rounded down. It is the tolerance for where a click
// lands.
constexpr double kOneMillisecondFrames = 44.0;
constexpr double kPi = 3.14159265358979323846;

struct Signal {
    std::vector<float> samples;
    int channels = 2;
    std::vector<size_t> clicks;  // input frames holding a click
    size_t frames() const { return samples.size() / channels; }
};

Signal sine(double hz, double seconds, int channels) {
    Signal s;
    s.channels = channels;
    const auto frames = static_cast<size_t>(seconds * kSampleRate);
    for (size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(0.5 * std::sin(2.0 * kPi * hz * static_cast<double>(i) / kSampleRate));
        for (int c = 0; c < channels; ++c) s.samples.push_back(value);
    }
    return s;
}

// Four clicks a second, plus one just before the end to show the tail comes out.
Signal click_train(double seconds) {
    Signal s;
    const auto frames = static_cast<size_t>(seconds * kSampleRate);
    s.samples.assign(frames * 2, 0.0f);
    // Clicks start at 0.1 s and are 0.25 s apart. The loop stops short of the last 0.05 s, where
    // the extra click goes, so the list stays in ascending order and back() is the final click.
    // Three seconds give twelve regular clicks, the last on frame 125685, and the extra one on
    // 130095. The signal must be longer than 2205 frames, or the unsigned subtraction wraps.
    for (size_t x = 4410; x + 2205 < frames; x += 11025) s.clicks.push_back(x);
    s.clicks.push_back(frames - 2205);
    for (size_t x : s.clicks) s.samples[2 * x] = s.samples[2 * x + 1] = 1.0f;
    return s;
}

// Maps input to output for one step: frame x lands on (x - frame0) * scale + write_before. With
// frame0 10000, write_before 9600 and scale 0.8, input frame 10500 lands on 9600 + 400 = 10000.
struct StepReport {
    int64_t frame0;
    size_t write_before;
    double scale;
};

struct Stretched {
    std::vector<float> output;
    int channels = 2;
    std::vector<StepReport> reports;
    size_t frames() const { return output.size() / channels; }
};

using BetweenSteps = std::function<void(TimeStretcher&, size_t steps_done)>;

// A target of 0 means no target, so stepping goes on to the end of the input. The callback runs
// after the step's report is stored, so a jump made there shows only in later reports. Its count
// is 1 after the first step.
Stretched stretch(const Signal& input, double rate, size_t target = 0, const BetweenSteps& between = nullptr) {
    RubberBandStretcher stretcher(input.channels, kSampleRate);
    stretcher.set_input(input.samples.data(), input.frames());
    stretcher.set_rate(rate);
    stretcher.set_target_output_frames(target);
    Stretched result;
    result.channels = input.channels;
    while (stretcher.step()) {
        result.reports.push_back(
            {stretcher.last_frame0(), stretcher.last_write_before(), stretcher.last_input_to_output_scale()});
        if (between) between(stretcher, result.reports.size());
    }
    stretcher.finish();
    result.output = stretcher.output();
    return result;
}

// Where the step reports say input frame x lands, from the first step whose
// analysis span held it.
std::optional<double> predicted_output_frame(const Stretched& s, size_t x) {
    const auto frame = static_cast<int64_t>(x);
    for (const StepReport& r : s.reports) {
        if (frame >= r.frame0 && frame < r.frame0 + 2048)
            return static_cast<double>(frame - r.frame0) * r.scale + static_cast<double>(r.write_before);
    }
    return std::nullopt;
}

// The clicks come out smeared over a few hundred frames; their loudest
// sample marks where they landed.
double loudest_frame_near(const Stretched& s, double centre, double radius = 1000.0) {
    // Only the first channel is searched, and the earliest of equally loud samples wins. If the
    // range is silent the result is its first frame, 1000 away from the centre by default, which
    // fails the callers' one-millisecond check.
    const auto first = static_cast<size_t>(std::max(0.0, centre - radius));
    const auto last = std::min(s.frames(), static_cast<size_t>(centre + radius));
    size_t loudest = first;
    for (size_t i = first; i < last; ++i) {
        if (std::fabs(s.output[i * s.channels]) > std::fabs(s.output[loudest * s.channels])) loudest = i;
    }
    return static_cast<double>(loudest);
}

// Rising zero crossings, interpolated between samples, over [begin, end).
double measured_frequency(const Stretched& s, size_t begin, size_t end) {
    std::vector<double> crossings;
    for (size_t i = begin + 1; i < end; ++i) {
        const float before = s.output[(i - 1) * s.channels];
        const float after = s.output[i * s.channels];
        // The fraction is where a straight line between the two samples meets zero: -0.1 and 0.3
        // give -0.1 / -0.4 = 0.25 of a frame.
        if (before < 0.0f && after >= 0.0f) crossings.push_back(static_cast<double>(i - 1) + before / (before - after));
    }
    if (crossings.size() < 2) return 0.0;
    // n crossings enclose n - 1 periods.
    return static_cast<double>(crossings.size() - 1) * kSampleRate / (crossings.back() - crossings.front());
}

struct TargetCase {
    double rate;
    size_t target;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameters
// of a failing case.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << "rate " << c.rate << ", target " << c.target; }

class RubberBandTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(RubberBandTargetTest, YieldsExactlyTheTargetLength) {
    const TargetCase c = GetParam();
    const Stretched s = stretch(sine(440.0, 3.0, 2), c.rate, c.target);
    EXPECT_EQ(s.frames(), c.target);
}

// Each target is below what three seconds yield at its rate, for example 60000 against 132300 / 2
// = 66150, so the stretcher can reach it and must stop there.
INSTANTIATE_TEST_SUITE_P(Cases, RubberBandTargetTest,
                         ::testing::Values(TargetCase{1.0, 44100}, TargetCase{1.04, 30001}, TargetCase{0.9, 100000},
                                           TargetCase{1.1, 1}, TargetCase{2.0, 60000}));

class RubberBandRunToEndTest : public ::testing::TestWithParam<TargetCase> {};

// Without a reachable target the stretcher goes on until the library has
// flushed the last input frame.
TEST_P(RubberBandRunToEndTest, DeliversTheWholeInput) {
    const TargetCase c = GetParam();
    const Signal input = click_train(3.0);
    const Stretched s = stretch(input, c.rate, c.target);

    const double nominal = static_cast<double>(input.frames()) / c.rate;
    EXPECT_GE(static_cast<double>(s.frames()), nominal);
    // The flush may add some frames after the nominal end, but no more than this.
    EXPECT_LE(static_cast<double>(s.frames()), nominal + 8192.0);

    const std::optional<double> last_click = predicted_output_frame(s, input.clicks.back());
    ASSERT_TRUE(last_click.has_value());
    EXPECT_NEAR(loudest_frame_near(s, *last_click), *last_click, kOneMillisecondFrames);
}

// The last case asks for ten times the input length at rate 1, a target that cannot be reached,
// and must end just as a target of 0 does.
INSTANTIATE_TEST_SUITE_P(Cases, RubberBandRunToEndTest,
                         ::testing::Values(TargetCase{0.9, 0}, TargetCase{1.04, 0}, TargetCase{1.1, 0},
                                           TargetCase{1.0, 10 * 44100 * 3}));

class RubberBandRateTest : public ::testing::TestWithParam<double> {};

TEST_P(RubberBandRateTest, KeepsThePitch) {
    const Stretched s = stretch(sine(440.0, 3.0, 2), GetParam());
    const size_t half_second = 22050;
    // Leaves more than a second to measure once half a second is cut from each end.
    ASSERT_GT(s.frames(), 4 * half_second);
    EXPECT_NEAR(measured_frequency(s, half_second, s.frames() - half_second), 440.0, 1.0);
}

// Clicks from the first half second are left out: the library is still
// settling there.
TEST_P(RubberBandRateTest, ClicksLandWhereTheStepReportsSay) {
    const Signal input = click_train(6.0);
    const Stretched s = stretch(input, GetParam());
    size_t checked = 0;
    for (size_t x : input.clicks) {
        if (x < 22050) continue;
        const std::optional<double> predicted = predicted_output_frame(s, x);
        ASSERT_TRUE(predicted.has_value()) << "click at " << x << " never analysed";
        EXPECT_NEAR(loudest_frame_near(s, *predicted), *predicted, kOneMillisecondFrames) << "click at " << x;
        ++checked;
    }
    // Six seconds hold 25 clicks and two fall in the first half second, so 23 should be checked.
    // The count keeps the loop from passing without having tested enough.
    EXPECT_GT(checked, 20u);
}

INSTANTIATE_TEST_SUITE_P(Rates, RubberBandRateTest, ::testing::Values(0.9, 1.0, 1.04, 1.1));

struct JumpCase {
    double rate;
    double delta;
};

void PrintTo(const JumpCase& c, std::ostream* os) { *os << "rate " << c.rate << ", jump " << c.delta; }

class RubberBandJumpTest : public ::testing::TestWithParam<JumpCase> {};

TEST_P(RubberBandJumpTest, LaterMaterialShiftsByDeltaOverRate) {
    const JumpCase c = GetParam();
    const Signal input = click_train(6.0);
    const size_t jump_after_steps = 150;
    double read_pos_before_jump = 0.0;
    double read_pos_after_jump = 0.0;
    // The run without a jump is the reference. Both runs are the same up to step 150, and after it
    // the jumped one reads delta frames further on, or further back if delta is negative.
    const Stretched plain = stretch(input, c.rate);
    const Stretched jumped = stretch(input, c.rate, 0, [&](TimeStretcher& stretcher, size_t steps_done) {
        if (steps_done != jump_after_steps) return;
        read_pos_before_jump = stretcher.read_pos_frames();
        stretcher.adjust_read_pos(c.delta);
        read_pos_after_jump = stretcher.read_pos_frames();
    });
    EXPECT_DOUBLE_EQ(read_pos_after_jump, read_pos_before_jump + c.delta);

    // Only material that comes out once, after the new instance's start-up.
    const double settled_from = std::max(read_pos_before_jump, read_pos_after_jump) + 4096.0;
    size_t checked = 0;
    for (size_t x : input.clicks) {
        // Starting from the later of the two positions leaves out what a forward jump skips and
        // what a backward jump plays twice. The last half second is left out as well.
        if (static_cast<double>(x) < settled_from || x + 22050 > input.frames()) continue;
        const std::optional<double> predicted = predicted_output_frame(plain, x);
        ASSERT_TRUE(predicted.has_value()) << "click at " << x << " never analysed";
        // Skipping 1000 input frames at rate 0.9 brings later clicks forward by 1111 output
        // frames, and going back 2205 at rate 1.1 delays them by about 2005. Measuring the click
        // in the plain run, not just predicting it, cancels any offset the two runs share.
        const double expected = loudest_frame_near(plain, *predicted) - c.delta / c.rate;
        EXPECT_NEAR(loudest_frame_near(jumped, expected), expected, kOneMillisecondFrames) << "click at " << x;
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

    // Declared before the stretcher and so destroyed after it, because SetUp hands the stretcher a
    // pointer to these samples.
    Signal input = sine(440.0, 1.0, 2);
    RubberBandStretcher stretcher{2, kSampleRate};
};

TEST_F(RubberBandStretcherTest, JumpPastTheEndClampsAndEndsStepping) {
    ASSERT_TRUE(stretcher.step());
    stretcher.adjust_read_pos(1e9);
    EXPECT_EQ(stretcher.read_pos_frames(), static_cast<double>(input.frames()));
    EXPECT_FALSE(stretcher.step());
}

TEST_F(RubberBandStretcherTest, JumpBeforeTheStartClampsToTheFirstFrame) {
    ASSERT_TRUE(stretcher.step());
    stretcher.adjust_read_pos(-1e9);
    EXPECT_EQ(stretcher.read_pos_frames(), 0.0);
    ASSERT_TRUE(stretcher.step());
    EXPECT_EQ(stretcher.last_frame0(), 0);
}

TEST_F(RubberBandStretcherTest, ScaleReportsTheRateOnlyOnceStepped) {
    // The rate is 1.25 already, but the scale describes the last step and stays 1 until there is
    // one. Then it is 1 / 1.25 = 0.8.
    EXPECT_EQ(stretcher.last_input_to_output_scale(), 1.0);
    ASSERT_TRUE(stretcher.step());
    EXPECT_DOUBLE_EQ(stretcher.last_input_to_output_scale(), 0.8);
}

TEST_F(RubberBandStretcherTest, NonsenseArgumentsAreIgnored) {
    for (double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        stretcher.set_rate(rate);
    EXPECT_EQ(stretcher.rate(), 1.25);
    stretcher.adjust_read_pos(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(stretcher.read_pos_frames(), 0.0);
    // A NaN that had slipped into the rate or the position would show up here at the latest.
    EXPECT_TRUE(stretcher.step());
}

TEST(RubberBandStretcher, EmptyOrMissingInputProducesNothing) {
    RubberBandStretcher never_given_input(2, kSampleRate);
    EXPECT_FALSE(never_given_input.step());

    RubberBandStretcher null_input(2, kSampleRate);
    // A null pointer counts as no input even with a frame count of 1000.
    null_input.set_input(nullptr, 1000);
    EXPECT_FALSE(null_input.step());
    null_input.finish();
    EXPECT_TRUE(null_input.output().empty());
}

// The library always runs two channels and a mono caller hears their mean,
// so a mono track comes out as a stereo track with two equal channels does,
// at full level.
TEST(RubberBandStretcher, MonoInputIsDuplicatedIntoBothChannels) {
    const Stretched mono = stretch(sine(440.0, 1.0, 1), 1.1);
    const Stretched stereo = stretch(sine(440.0, 1.0, 2), 1.1);
    ASSERT_EQ(mono.frames(), stereo.frames());
    ASSERT_GT(mono.frames(), 0u);
    double energy = 0.0;
    for (size_t i = 0; i < mono.frames(); ++i) {
        ASSERT_FLOAT_EQ(mono.output[i], stereo.output[2 * i]) << "frame " << i;
        ASSERT_FLOAT_EQ(stereo.output[2 * i + 1], stereo.output[2 * i]) << "frame " << i;
        energy += mono.output[i] * mono.output[i];
    }
    // A sine of amplitude 0.5 has a mean square of 0.125. At half the level it would be about
    // 0.031, so the bound rules out a mono path that loses half the signal as well as silence.
    EXPECT_GT(energy / static_cast<double>(mono.frames()), 0.05);
}

TEST(RubberBandStretcher, FactorySelectsTheAdapterForKindOne) {
    const std::unique_ptr<TimeStretcher> adapter(make_stretcher(StretcherKind::RubberBand, 2, kSampleRate));
    const std::unique_ptr<TimeStretcher> other(make_stretcher(static_cast<StretcherKind>(7), 2, kSampleRate));
    EXPECT_NE(dynamic_cast<RubberBandStretcher*>(adapter.get()), nullptr);
    // Needed before the cast below, which gives null for a null pointer too and would then prove
    // nothing.
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(dynamic_cast<RubberBandStretcher*>(other.get()), nullptr);
}

// Rubber Band reports 2 for its faster engine and 3 for its finer one.
TEST(RubberBandStretcher, LibraryRunsTheFinerEngine) { EXPECT_EQ(rb_engine_version(), 3); }

}  // namespace
}  // namespace kelvo
