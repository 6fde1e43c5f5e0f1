/*
 * Checks the phase vocoder stretcher for exact output length, kept pitch, level and phase, click
 * timing, jumps of the read position, and reuse. Many tests build a signal, run it through the
 * stretch() helper and examine the audio or the step reports it returns; the others drive a
 * PhaseVocoder directly. The expected numbers rest on each step writing 512 output frames and
 * moving the read position on by 512 times the rate in input frames. A step report ties the two
 * sides together: frame0 is where the step read and write_before is where it wrote.
 */
#include "stretch/phase_vocoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "stretch_fixtures.h"

namespace kelvo {
namespace {

using namespace kelvo_test;

constexpr StretcherKind kVocoder = StretcherKind::PhaseVocoder;

// Different tones and noise on each channel, so any mix-up between channels
// or frames shows.
Signal stereo_music(double seconds) {
    Signal a;
    // The fixed seed gives the same samples on every call, so separate runs can be compared sample
    // for sample. Noise is drawn left then right for each frame, so a longer signal begins with
    // the samples of a shorter one.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
    const size_t frames = seconds_to_frames(seconds);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kEngineRate;
        a.samples.push_back(static_cast<float>(0.3 * std::sin(2.0 * kPi * 110.0 * t)) + noise(rng));
        a.samples.push_back(static_cast<float>(0.3 * std::sin(2.0 * kPi * 523.0 * t + 0.4)) + noise(rng));
    }
    return a;
}

// Correlates one channel with a rotating phasor at hz. For a steady tone the sum's magnitude grows
// with level and window length, and its angle is the tone's phase. The phasor turns with the
// absolute frame number i, so two channels measured over the same range share one reference and
// their quotient leaves only the level ratio and phase difference.
std::complex<double> tone_phasor(const Signal& a, int channel, double hz, size_t begin, size_t end) {
    std::complex<double> sum;
    for (size_t i = begin; i < end; ++i) {
        sum += static_cast<double>(a.at(i, channel)) *
               std::polar(1.0, -2.0 * kPi * hz * static_cast<double>(i) / kEngineRate);
    }
    return sum;
}

// The stretched click is smeared over a few hundred frames; its energy
// centroid is where it lands.
double click_position(const Signal& a, double around) {
    // The window is 4000 frames wide, so a neighbouring click inside it would pull the centroid
    // away. Frames outside the signal are skipped. A window with no energy gives 0 / 0, a NaN,
    // which makes the EXPECT_NEAR checks fail rather than pass.
    const int64_t centre = std::llround(around);
    double energy = 0.0;
    double moment = 0.0;
    for (int64_t t = centre - 2000; t < centre + 2000; ++t) {
        if (t < 0 || static_cast<size_t>(t) >= a.frames()) continue;
        const double e = static_cast<double>(a.at(static_cast<size_t>(t), 0)) * a.at(static_cast<size_t>(t), 0);
        energy += e;
        moment += e * static_cast<double>(t);
    }
    return moment / energy;
}

TEST(PhaseVocoder, RateOneReproducesTheInputFromFrameOneOn) {
    const Signal input = stereo_music(1.0);
    const Signal out = stretch(kVocoder, input, 1.0).audio;
    // The output may run past the input because steps write whole blocks, so the loop below can
    // index it by input frame.
    ASSERT_GE(out.frames(), input.frames());
    // Frame 0 comes out as exactly zero whatever the input holds there, which is why the
    // comparison starts at frame 1.
    EXPECT_EQ(out.at(0, 0), 0.0f);
    EXPECT_EQ(out.at(0, 1), 0.0f);
    for (size_t i = 1; i < input.frames(); ++i) {
        ASSERT_NEAR(out.at(i, 0), input.at(i, 0), 1e-4) << "frame " << i;
        ASSERT_NEAR(out.at(i, 1), input.at(i, 1), 1e-4) << "frame " << i;
    }
}

// A target of 0 asks for no limit, so the run ends when the input does.
struct LengthCase {
    const char* name;
    double rate;
    size_t input_frames;
    size_t target;
    size_t expected_frames;
};

class PhaseVocoderLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(PhaseVocoderLength, YieldsExactlyTheExpectedFrames) {
    const LengthCase& c = GetParam();
    // The extra 0.01 s makes the signal longer than needed, so the resize only cuts and never pads
    // with zeros. Samples are interleaved, hence two per frame.
    Signal input = stereo_music(static_cast<double>(c.input_frames) / kEngineRate + 0.01);
    input.samples.resize(c.input_frames * 2);
    EXPECT_EQ(stretch(kVocoder, input, c.rate, c.target).audio.frames(), c.expected_frames);
}

// Without a target, steps go on while the read position lies inside the input. At rate 2.0 each
// reads 1024 frames on, so 44100 frames take 44 steps and 44 * 512 = 22528. At 0.5 the advance is
// 256, giving 173 steps and 88576. An input of 3000 frames at rate 1.0 gives 6 steps and 3072,
// short of its target. A target that is reached cuts the output to that exact frame, even in the
// middle of a block.
INSTANTIATE_TEST_SUITE_P(Cases, PhaseVocoderLength,
                         ::testing::Values(LengthCase{"DoubleSpeedWholeInput", 2.0, 44100, 0, 22528},
                                           LengthCase{"HalfSpeedWholeInput", 0.5, 44100, 0, 88576},
                                           LengthCase{"TargetInsideAStep", 1.04, 44100, 30001, 30001},
                                           LengthCase{"TargetAtHalfSpeed", 0.5, 44100, 60000, 60000},
                                           LengthCase{"InputRunsOutBeforeTheTarget", 1.0, 3000, 10000, 3072},
                                           LengthCase{"EmptyInput", 1.0, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

struct PitchCase {
    const char* name;
    double rate;
    int channels;
};

class PhaseVocoderPitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(PhaseVocoderPitch, ChangesTheDurationButNotThePitch) {
    const PitchCase& c = GetParam();
    const Signal input = tone(440.0, 2.0, c.channels);
    const Signal out = stretch(kVocoder, input, c.rate).audio;
    // The tolerance is one step's output, since the length comes in blocks of 512. At rate 0.9 the
    // nominal length is the input length divided by 0.9, about 11 percent longer.
    EXPECT_NEAR(static_cast<double>(out.frames()), static_cast<double>(input.frames()) / c.rate, 512.0);
    for (int channel = 0; channel < c.channels; ++channel) {
        // The first and last 4096 frames are left out, so the fade at either end cannot disturb
        // the count of zero crossings.
        EXPECT_NEAR(zero_crossing_hz(out, channel, 4096, out.frames() - 4096), 440.0, 1.0) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PhaseVocoderPitch,
                         ::testing::Values(PitchCase{"SlowerStereo", 0.9, 2}, PitchCase{"FasterStereo", 1.1, 2},
                                           PitchCase{"FasterMono", 1.1, 1}),
                         [](const ::testing::TestParamInfo<PitchCase>& info) { return std::string(info.param.name); });

TEST(PhaseVocoder, KeepsEachChannelsLevelAndPhaseOffset) {
    // The last two arguments set the second channel apart from the first: a quarter turn behind
    // and at half the level. The ratio below must give both back after stretching.
    const Signal input = tone(440.0, 2.0, 2, -kPi / 2.0, 0.5);
    const Signal out = stretch(kVocoder, input, 1.1).audio;
    const size_t begin = 4096;
    const size_t end = out.frames() - 4096;
    // Dividing channel 1 by channel 0 cancels the window length and whatever phase shift the
    // stretch gave both channels alike. Handling the channels' phases independently could keep
    // each one's pitch and still fail here.
    const std::complex<double> ratio = tone_phasor(out, 1, 440.0, begin, end) / tone_phasor(out, 0, 440.0, begin, end);
    EXPECT_NEAR(std::abs(ratio), 0.5, 0.01);
    EXPECT_NEAR(std::arg(ratio), -kPi / 2.0, 0.02);
}

class PhaseVocoderClicks : public ::testing::TestWithParam<double> {};

// A smeared click scatters by a few tens of frames around its place, so the
// train is judged by its mean offset.
TEST_P(PhaseVocoderClicks, LandWhereTheStepReportsPlaceThem) {
    const double rate = GetParam();
    const Signal input = click_train(4.0);
    const Stretched out = stretch(kVocoder, input, rate);
    double offset_sum = 0.0;
    for (size_t x : input.clicks) {
        // The step reports predict where input frame x comes out, and the click is then searched
        // for around that prediction. No report covering x yields no value, which stops the test
        // before the dereference.
        const std::optional<double> reported = reported_output_frame(out.reports, x, ReportingStep::NearestTheMiddle);
        ASSERT_TRUE(reported.has_value()) << "click at " << x;
        offset_sum += click_position(out.audio, *reported) - *reported;
    }
    EXPECT_NEAR(offset_sum / static_cast<double>(input.clicks.size()), 0.0, kOneMillisecondFrames);
}

INSTANTIATE_TEST_SUITE_P(Rates, PhaseVocoderClicks, ::testing::Values(1.0, 1.04));

TEST(PhaseVocoder, StepReportsFollowTheReadAndWritePositions) {
    const Signal input = stereo_music(0.5);
    PhaseVocoder stretcher(2, kEngineRate);
    stretcher.set_input(input.samples.data(), input.frames());
    // The rate is set after the input but before any step, and the scale still reads 1.0 until a
    // step has used the new rate.
    stretcher.set_rate(1.3);
    EXPECT_EQ(stretcher.last_input_to_output_scale(), 1.0);
    for (size_t k = 0; k < 5; ++k) {
        ASSERT_TRUE(stretcher.step());
        // Only the reported frame is rounded; the read position keeps its fraction, so rounding
        // errors do not add up. At rate 1.3 step 1 starts at 665.6 and reports 666, while step 2
        // starts at 1331.2 and reports 1331.
        EXPECT_EQ(stretcher.last_frame0(), std::llround(static_cast<double>(k) * 512.0 * 1.3));
        EXPECT_EQ(stretcher.last_write_before(), k * 512);
        EXPECT_DOUBLE_EQ(stretcher.last_input_to_output_scale(), 1.0 / 1.3);
        EXPECT_DOUBLE_EQ(stretcher.read_pos_frames(), static_cast<double>(k + 1) * 512.0 * 1.3);
        EXPECT_EQ(stretcher.write_pos_frames(), (k + 1) * 512);
    }
}

constexpr size_t kJumpAfterStep = 20;

// Builds the callback that stretch() runs between steps. The step count is captured by value
// because the returned function outlives this call. With 20, steps 0 to 19 read as usual and step
// 20 is the first to read 256 frames further on.
BetweenSteps jump_forward_256(size_t after_step) {
    return [after_step](TimeStretcher& stretcher, size_t steps_done) {
        if (steps_done == after_step) stretcher.adjust_read_pos(256.0);
    };
}

TEST(PhaseVocoderJump, LaterStepsAnalyseInput256FramesFurtherOn) {
    const Signal input = stereo_music(1.0);
    const Stretched plain = stretch(kVocoder, input, 1.04);
    const Stretched jumped = stretch(kVocoder, input, 1.04, 0, jump_forward_256(kJumpAfterStep));
    ASSERT_GT(jumped.reports.size(), kJumpAfterStep + 10);
    // The jumped run uses up its input sooner and so has no more reports than the plain one, which
    // keeps the index into plain.reports in range. Write positions must match throughout: a jump
    // changes what is read, not where it is written.
    for (size_t k = 0; k < jumped.reports.size(); ++k) {
        const int64_t shift = k < kJumpAfterStep ? 0 : 256;
        EXPECT_EQ(jumped.reports[k].frame0, plain.reports[k].frame0 + shift) << "step " << k;
        EXPECT_EQ(jumped.reports[k].write_before, plain.reports[k].write_before) << "step " << k;
    }
}

TEST(PhaseVocoderJump, AtRateOneLaterOutputIsTheInput256FramesOn) {
    const Signal input = stereo_music(1.0);
    const Signal out = stretch(kVocoder, input, 1.0, 0, jump_forward_256(kJumpAfterStep)).audio;
    // Past the frames that overlap the jump, only post-jump analysis remains.
    const size_t settled = (kJumpAfterStep + 4) * 512;
    // Here settled is 24 * 512 = 12288. The last step before the jump, step 19, writes at 9728 and
    // reaches 2048 frames further, to 11776, so its overlap has ended. The assertion also makes
    // sure the loop has frames to compare.
    ASSERT_GT(out.frames(), settled + 4096);
    for (size_t t = settled; t + 256 < input.frames() && t < out.frames(); ++t) {
        ASSERT_NEAR(out.at(t, 0), input.at(t + 256, 0), 1e-4) << "frame " << t;
        ASSERT_NEAR(out.at(t, 1), input.at(t + 256, 1), 1e-4) << "frame " << t;
    }
}

class PhaseVocoderJumpRates : public ::testing::TestWithParam<double> {};

TEST_P(PhaseVocoderJumpRates, BringsLaterClicks256OverRateFramesEarlier) {
    const double rate = GetParam();
    const Signal input = click_train(4.0);
    const Signal plain = stretch(kVocoder, input, rate).audio;
    const Signal jumped = stretch(kVocoder, input, rate, 0, jump_forward_256(kJumpAfterStep)).audio;
    const double first_settled_frame = static_cast<double>((kJumpAfterStep + 4) * 512);
    double shift_sum = 0.0;
    int clicks = 0;
    for (size_t x : input.clicks) {
        // An input frame x nominally comes out at x / rate, and after skipping 256 input frames at
        // (x - 256) / rate. At rate 0.8 that is 320 output frames earlier, at 1.25 it is 204.8.
        const double in_plain = static_cast<double>(x) / rate;
        const double in_jumped = (static_cast<double>(x) - 256.0) / rate;
        // click_position looks 2000 frames to either side, so the margin of 2048 keeps its window
        // clear of output that still mixes in steps from before the jump.
        if (in_jumped < first_settled_frame + 2048.0) continue;
        // Both positions are measured, so an offset common to the two runs cancels and only the
        // shift caused by the jump remains. Averaging evens out the scatter of single clicks.
        shift_sum += click_position(plain, in_plain) - click_position(jumped, in_jumped);
        ++clicks;
    }
    ASSERT_GE(clicks, 8);
    EXPECT_NEAR(shift_sum / clicks, 256.0 / rate, kOneMillisecondFrames);
}

INSTANTIATE_TEST_SUITE_P(Rates, PhaseVocoderJumpRates, ::testing::Values(0.8, 1.04, 1.25));

TEST(PhaseVocoder, SetInputStartsOverButKeepsRateAndTarget) {
    const Signal first = click_train(1.0);
    const Signal second = stereo_music(1.0);

    PhaseVocoder reused(2, kEngineRate);
    reused.set_rate(1.1);
    // One second at rate 1.1 would give about 40090 frames, so the target of 30000 is what ends
    // both runs. A target lost in set_input would show as a longer second output.
    reused.set_target_output_frames(30000);
    reused.set_input(first.samples.data(), first.frames());
    while (reused.step()) {}
    reused.finish();
    reused.set_input(second.samples.data(), second.frames());
    EXPECT_TRUE(reused.output().empty());
    EXPECT_EQ(reused.read_pos_frames(), 0.0);
    EXPECT_EQ(reused.write_pos_frames(), 0u);
    // With a rate already set, the scale after set_input is the one for that rate and not the 1.0
    // of a new stretcher.
    EXPECT_DOUBLE_EQ(reused.last_input_to_output_scale(), 1.0 / 1.1);
    while (reused.step()) {}
    reused.finish();

    // The comparison is exact, against a new stretcher given the same rate and target, so any
    // phase or overlap state left from the click train would show.
    EXPECT_EQ(reused.output(), stretch(kVocoder, second, 1.1, 30000).audio.samples);
}

TEST(PhaseVocoder, IgnoresRatesOutOfBoundsAndJumpsThatAreNotNumbers) {
    PhaseVocoder stretcher(2, kEngineRate);
    // The values 0.249 and 4.001 fall just outside the accepted range. A refused rate leaves the
    // current one in place, here the initial 1.0.
    for (double bad : {0.0, -1.0, 1e-6, 0.249, 4.001, 1e300, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
        stretcher.set_rate(bad);
        EXPECT_EQ(stretcher.rate(), 1.0) << bad;
    }
    const Signal input = stereo_music(0.2);
    stretcher.set_input(input.samples.data(), input.frames());
    // A NaN added to the read position would spoil every later position, so the jump must be
    // dropped and the next step must still run.
    stretcher.adjust_read_pos(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(stretcher.read_pos_frames(), 0.0);
    ASSERT_TRUE(stretcher.step());
}

TEST(PhaseVocoder, ReadsSilenceBeforeTheStartOfTheInput) {
    const Signal input = stereo_music(0.5);
    // After one step the read position is 512, and the jump takes it to -7680. The phase vocoder
    // lets it stay negative instead of clamping it to 0, so the following steps write silence
    // until their spans reach the input.
    const Signal out = stretch(kVocoder, input, 1.0, 0, [](TimeStretcher& stretcher, size_t steps_done) {
                           if (steps_done == 1) stretcher.adjust_read_pos(-8192.0);
                       }).audio;
    // Steps 1 to 12 analyse spans starting at -7680, -7168, ... -2048, wholly
    // before the input; step 13 is the first to reach it and writes at 13 * 512.
    // Step 0 covers the output up to 2048.
    for (size_t t = 2048; t < 13 * 512; ++t) ASSERT_EQ(out.at(t, 0), 0.0f) << "frame " << t;
    EXPECT_NE(out.at(13 * 512 + 1024, 0), 0.0f);
}

}  // namespace
}  // namespace kelvo
