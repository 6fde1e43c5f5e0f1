/*
 * Checks PhaseVocoder's time stretching on synthetic signals whose right answer can be computed:
 * tones for pitch and phase, noisy music for exact samples, click trains for timing. Most tests go
 * through stretch(), which feeds a whole input, steps until step() returns false, calls finish()
 * and hands back the output with one report per step; a callback between steps lets a test move
 * the read position midway. The expected numbers rest on two sizes: a step advances the output by
 * 512 frames and analyses a span of 2048 input frames, so changing either means recomputing them.
 */
#include "phase_vocoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kelvo {
namespace {

constexpr double kSampleRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kOneMillisecondFrames = 44.0;

struct Audio {
    std::vector<float> samples;
    int channels = 2;
    std::vector<size_t> clicks;  // input frames holding a click
    size_t frames() const { return samples.size() / static_cast<size_t>(channels); }
    // Samples are interleaved: frame 3 of the right channel in stereo is index 3 * 2 + 1 = 7. The
    // caller keeps both arguments in range.
    float at(size_t frame, int channel) const { return samples[frame * static_cast<size_t>(channels) + channel]; }
};

// The cast truncates, so a product that lands just under a whole number comes out one frame short.
size_t seconds_to_frames(double seconds) { return static_cast<size_t>(seconds * kSampleRate); }

// A tone per channel; `right_phase` and `right_level` set the right channel
// relative to the left.
Audio tone(double hz, double seconds, int channels, double right_phase = 0.0, double right_level = 1.0) {
    Audio a;
    a.channels = channels;
    const size_t frames = seconds_to_frames(seconds);
    for (size_t i = 0; i < frames; ++i) {
        const double w = 2.0 * kPi * hz * static_cast<double>(i) / kSampleRate;
        a.samples.push_back(static_cast<float>(0.5 * std::sin(w)));
        if (channels == 2) a.samples.push_back(static_cast<float>(0.5 * right_level * std::sin(w + right_phase)));
    }
    return a;
}

// Different tones and noise on each channel, so any mix-up between channels
// or frames shows.
Audio stereo_music(double seconds) {
    Audio a;
    // The fixed seed repeats the same noise on each call, while drawing left and right in turn
    // from one generator keeps the channels different.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
    const size_t frames = seconds_to_frames(seconds);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        a.samples.push_back(static_cast<float>(0.3 * std::sin(2.0 * kPi * 110.0 * t)) + noise(rng));
        a.samples.push_back(static_cast<float>(0.3 * std::sin(2.0 * kPi * 523.0 * t + 0.4)) + noise(rng));
    }
    return a;
}

// Four clicks a second on both channels, with silence between them.
Audio click_train(double seconds) {
    Audio a;
    const size_t frames = seconds_to_frames(seconds);
    a.samples.assign(frames * 2, 0.0f);
    // A quarter second is 11025 frames. The margin of 4410 frames at both ends leaves room for a
    // smeared click; one second of audio gets clicks at 4410, 15435, 26460 and 37485.
    for (size_t x = 4410; x + 4410 < frames; x += 11025) {
        a.clicks.push_back(x);
        a.samples[2 * x] = a.samples[2 * x + 1] = 1.0f;
    }
    return a;
}

// Read back after a step, these place input frame x at output frame (x - frame0) * scale +
// write_before. frame0 is signed because a span may start before the input does.
struct StepReport {
    int64_t frame0;
    size_t write_before;
    double scale;
};

struct Stretched {
    Audio audio;
    std::vector<StepReport> reports;
};

using BetweenSteps = std::function<void(PhaseVocoder&, size_t steps_done)>;

// A target of 0 sets no limit, so the output runs until the input is used up.
Stretched stretch(const Audio& input, double rate, size_t target = 0, const BetweenSteps& between = nullptr) {
    PhaseVocoder stretcher(input.channels, kSampleRate);
    stretcher.set_input(input.samples.data(), input.frames());
    stretcher.set_rate(rate);
    stretcher.set_target_output_frames(target);
    Stretched result;
    while (stretcher.step()) {
        // Recorded before the callback runs, so a jump made there first shows in the report of the
        // following step.
        result.reports.push_back(
            {stretcher.last_frame0(), stretcher.last_write_before(), stretcher.last_input_to_output_scale()});
        if (between) between(stretcher, result.reports.size());
    }
    stretcher.finish();
    result.audio.samples = stretcher.output();
    result.audio.channels = input.channels;
    return result;
}

// Interpolated upward zero crossings of one channel over [begin, end).
double zero_crossing_hz(const Audio& a, int channel, size_t begin, size_t end) {
    double first = 0.0;
    double last = 0.0;
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        const float before = a.at(i - 1, channel);
        const float now = a.at(i, channel);
        if (before < 0.0f && now >= 0.0f) {
            // The crossing lies where a straight line between the two samples meets zero: -0.1
            // followed by 0.3 gives a fraction of -0.1 / -0.4 = 0.25 past the earlier frame.
            const double t = static_cast<double>(i - 1) + before / (before - now);
            if (crossings == 0) first = t;
            last = t;
            ++crossings;
        }
    }
    // n crossings enclose n - 1 periods. With fewer than two there is no period to measure, and
    // 0.0 makes the caller's comparison fail instead of dividing by zero.
    return crossings < 2 ? 0.0 : (crossings - 1) / (last - first) * kSampleRate;
}

// Correlates a channel with a rotating phasor at hz, which leaves one complex number holding the
// tone's level and phase. The absolute value depends on the range, so two channels compare only
// over the same begin and end.
std::complex<double> tone_phasor(const Audio& a, int channel, double hz, size_t begin, size_t end) {
    std::complex<double> sum;
    for (size_t i = begin; i < end; ++i) {
        sum += static_cast<double>(a.at(i, channel)) * std::polar(1.0, -2.0 * kPi * hz * static_cast<double>(i) / kSampleRate);
    }
    return sum;
}

// Where the step reports place input frame x, taken from the step whose
// analysis span holds x nearest its middle.
double reported_output_frame(const std::vector<StepReport>& reports, size_t x) {
    // Stays NaN when no step's span holds x, which the caller must check before using the result.
    double best = std::numeric_limits<double>::quiet_NaN();
    double best_distance = std::numeric_limits<double>::infinity();
    for (const StepReport& r : reports) {
        const double offset = static_cast<double>(x) - static_cast<double>(r.frame0);
        if (offset < 0.0 || offset >= 2048.0) continue;
        // At rate 1.04, click 4410 is nearest the middle of step 6, which starts at input frame
        // 3195 and writes from 3072: offset 1215 / 1.04 + 3072 gives about 4240.3, close to 4410 /
        // 1.04.
        if (std::fabs(offset - 1024.0) < best_distance) {
            best_distance = std::fabs(offset - 1024.0);
            best = offset * r.scale + static_cast<double>(r.write_before);
        }
    }
    return best;
}

// The stretched click is smeared over a few hundred frames; its energy
// centroid is where it lands.
double click_position(const Audio& a, double around) {
    // Signed, because the window below may begin before frame 0.
    const int64_t centre = std::llround(around);
    double energy = 0.0;
    double moment = 0.0;
    // The 4000-frame window must hold one click only. Clicks are 11025 input frames apart, which
    // is still 8820 output frames at 1.25, the fastest rate used with them.
    for (int64_t t = centre - 2000; t < centre + 2000; ++t) {
        if (t < 0 || static_cast<size_t>(t) >= a.frames()) continue;
        const double e = static_cast<double>(a.at(static_cast<size_t>(t), 0)) * a.at(static_cast<size_t>(t), 0);
        energy += e;
        moment += e * static_cast<double>(t);
    }
    // A silent window gives 0 / 0, a NaN that carries through the caller's sum and fails its
    // EXPECT_NEAR.
    return moment / energy;
}

TEST(PhaseVocoder, RateOneReproducesTheInputFromFrameOneOn) {
    const Audio input = stereo_music(1.0);
    const Audio out = stretch(input, 1.0).audio;
    // Output comes in whole steps: 44100 input frames take 87 steps of 512, or 44544 frames, so
    // the comparison below can cover the full input.
    ASSERT_GE(out.frames(), input.frames());
    // Frame 0 comes out as exact silence whatever the input holds there, which is why the
    // comparison starts at frame 1.
    EXPECT_EQ(out.at(0, 0), 0.0f);
    EXPECT_EQ(out.at(0, 1), 0.0f);
    for (size_t i = 1; i < input.frames(); ++i) {
        ASSERT_NEAR(out.at(i, 0), input.at(i, 0), 1e-4) << "frame " << i;
        ASSERT_NEAR(out.at(i, 1), input.at(i, 1), 1e-4) << "frame " << i;
    }
}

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
    // The extra 0.01 s keeps the signal longer than needed despite truncation, so the resize only
    // cuts and never pads with zeros.
    Audio input = stereo_music(static_cast<double>(c.input_frames) / kSampleRate + 0.01);
    input.samples.resize(c.input_frames * 2);
    EXPECT_EQ(stretch(input, c.rate, c.target).audio.frames(), c.expected_frames);
}

// Without a target, a step runs as long as the read position is inside the input, and each one
// yields 512 frames. At double speed the read position moves 1024 per step, so 44100 frames take
// 44 steps, or 22528 frames; at half speed it moves 256, giving 173 steps and 88576. The
// 3000-frame input ends after 6 steps, at 3072, short of its target. Target 30001 falls between 58
// and 59 steps, so the last step must be cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, PhaseVocoderLength,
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
    const Audio input = tone(440.0, 2.0, c.channels);
    const Audio out = stretch(input, c.rate).audio;
    // The length is only exact to a step, because the last one is written whole: 88200 frames at
    // 1.1 give 80384, not 80182.
    EXPECT_NEAR(static_cast<double>(out.frames()), static_cast<double>(input.frames()) / c.rate, 512.0);
    for (int channel = 0; channel < c.channels; ++channel) {
        // Leaving out 4096 frames, two spans, at either end keeps the fade in and out of the
        // overlapped steps away from the measurement.
        EXPECT_NEAR(zero_crossing_hz(out, channel, 4096, out.frames() - 4096), 440.0, 1.0) << "channel " << channel;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PhaseVocoderPitch,
                         ::testing::Values(PitchCase{"SlowerStereo", 0.9, 2}, PitchCase{"FasterStereo", 1.1, 2},
                                           PitchCase{"FasterMono", 1.1, 1}),
                         [](const ::testing::TestParamInfo<PitchCase>& info) { return std::string(info.param.name); });

TEST(PhaseVocoder, KeepsEachChannelsLevelAndPhaseOffset) {
    const Audio input = tone(440.0, 2.0, 2, -kPi / 2.0, 0.5);
    const Audio out = stretch(input, 1.1).audio;
    const size_t begin = 4096;
    const size_t end = out.frames() - 4096;
    // Dividing the two phasors cancels whatever delay and gain both channels share, leaving the
    // right channel's level and phase relative to the left.
    const std::complex<double> ratio = tone_phasor(out, 1, 440.0, begin, end) / tone_phasor(out, 0, 440.0, begin, end);
    EXPECT_NEAR(std::abs(ratio), 0.5, 0.01);
    EXPECT_NEAR(std::arg(ratio), -kPi / 2.0, 0.02);
}

class PhaseVocoderClicks : public ::testing::TestWithParam<double> {};

// A smeared click scatters by a few tens of frames around its place, so the
// train is judged by its mean offset.
TEST_P(PhaseVocoderClicks, LandWhereTheStepReportsPlaceThem) {
    const double rate = GetParam();
    const Audio input = click_train(4.0);
    const Stretched out = stretch(input, rate);
    double offset_sum = 0.0;
    for (size_t x : input.clicks) {
        const double reported = reported_output_frame(out.reports, x);
        ASSERT_FALSE(std::isnan(reported)) << "click at " << x;
        offset_sum += click_position(out.audio, reported) - reported;
    }
    EXPECT_NEAR(offset_sum / static_cast<double>(input.clicks.size()), 0.0, kOneMillisecondFrames);
}

INSTANTIATE_TEST_SUITE_P(Rates, PhaseVocoderClicks, ::testing::Values(1.0, 1.04));

TEST(PhaseVocoder, StepReportsFollowTheReadAndWritePositions) {
    const Audio input = stereo_music(0.5);
    PhaseVocoder stretcher(2, kSampleRate);
    stretcher.set_input(input.samples.data(), input.frames());
    stretcher.set_rate(1.3);
    // Setting the rate does not touch the reported scale: it stays 1.0 until a step has run at
    // 1.3.
    EXPECT_EQ(stretcher.last_input_to_output_scale(), 1.0);
    for (size_t k = 0; k < 5; ++k) {
        ASSERT_TRUE(stretcher.step());
        // The read position keeps its fraction and only the reported start is rounded: 665.6,
        // 1331.2 and 1996.8 become 666, 1331 and 1997. Rounding the position itself at each step
        // would drift away from these.
        EXPECT_EQ(stretcher.last_frame0(), std::llround(static_cast<double>(k) * 512.0 * 1.3));
        EXPECT_EQ(stretcher.last_write_before(), k * 512);
        EXPECT_DOUBLE_EQ(stretcher.last_input_to_output_scale(), 1.0 / 1.3);
        // By now the position has moved on to the next step's start, whereas last_frame0 still
        // describes the step just taken.
        EXPECT_DOUBLE_EQ(stretcher.read_pos_frames(), static_cast<double>(k + 1) * 512.0 * 1.3);
        EXPECT_EQ(stretcher.write_pos_frames(), (k + 1) * 512);
    }
}

// Counts finished steps: the jump comes after steps 0 to 19, so step 20 is the first to read from
// the new position.
constexpr size_t kJumpAfterStep = 20;

BetweenSteps jump_forward_256(size_t after_step) {
    // Captured by value, since the callback outlives this function's argument. The equality makes
    // the jump happen once per run.
    return [after_step](PhaseVocoder& stretcher, size_t steps_done) {
        if (steps_done == after_step) stretcher.adjust_read_pos(256.0);
    };
}

TEST(PhaseVocoderJump, LaterStepsAnalyseInput256FramesFurtherOn) {
    const Audio input = stereo_music(1.0);
    const Stretched plain = stretch(input, 1.04);
    const Stretched jumped = stretch(input, 1.04, 0, jump_forward_256(kJumpAfterStep));
    // Makes sure the loop sees plenty of steps on the far side of the jump. The jumped run reads
    // ahead of the plain one and so takes no more steps, which keeps plain.reports[k] in range.
    ASSERT_GT(jumped.reports.size(), kJumpAfterStep + 10);
    for (size_t k = 0; k < jumped.reports.size(); ++k) {
        const int64_t shift = k < kJumpAfterStep ? 0 : 256;
        // A jump by a whole number of frames leaves the fraction of the read position alone, so
        // both runs round alike and the difference is exactly 256.
        EXPECT_EQ(jumped.reports[k].frame0, plain.reports[k].frame0 + shift) << "step " << k;
        EXPECT_EQ(jumped.reports[k].write_before, plain.reports[k].write_before) << "step " << k;
    }
}

TEST(PhaseVocoderJump, AtRateOneLaterOutputIsTheInput256FramesOn) {
    const Audio input = stereo_music(1.0);
    const Audio out = stretch(input, 1.0, 0, jump_forward_256(kJumpAfterStep)).audio;
    // Past the frames that overlap the jump, only post-jump analysis remains.
    const size_t settled = (kJumpAfterStep + 4) * 512;
    // Step 19, the last before the jump, writes from 9728 and its span ends at 11776, ahead of
    // settled at 12288. The check also keeps the loop below from passing on next to nothing.
    ASSERT_GT(out.frames(), settled + 4096);
    for (size_t t = settled; t + 256 < input.frames() && t < out.frames(); ++t) {
        ASSERT_NEAR(out.at(t, 0), input.at(t + 256, 0), 1e-4) << "frame " << t;
        ASSERT_NEAR(out.at(t, 1), input.at(t + 256, 1), 1e-4) << "frame " << t;
    }
}

class PhaseVocoderJumpRates : public ::testing::TestWithParam<double> {};

TEST_P(PhaseVocoderJumpRates, BringsLaterClicks256OverRateFramesEarlier) {
    const double rate = GetParam();
    const Audio input = click_train(4.0);
    const Audio plain = stretch(input, rate).audio;
    const Audio jumped = stretch(input, rate, 0, jump_forward_256(kJumpAfterStep)).audio;
    const double first_settled_frame = static_cast<double>((kJumpAfterStep + 4) * 512);
    double shift_sum = 0.0;
    int clicks = 0;
    for (size_t x : input.clicks) {
        // Input frame x is read 256 frames sooner after the jump, so its click lands 256 / rate
        // earlier: 320 frames at 0.8, but 204.8 at 1.25.
        const double in_plain = static_cast<double>(x) / rate;
        const double in_jumped = (static_cast<double>(x) - 256.0) / rate;
        // Leaves out clicks whose measuring window of 2000 frames to either side could reach back
        // into output from before the jump settled.
        if (in_jumped < first_settled_frame + 2048.0) continue;
        shift_sum += click_position(plain, in_plain) - click_position(jumped, in_jumped);
        ++clicks;
    }
    // The train has 16 clicks, of which 15 pass the filter at 0.8 and 1.04 and 14 at 1.25; a mean
    // over few clicks would not even out their scatter.
    ASSERT_GE(clicks, 8);
    EXPECT_NEAR(shift_sum / clicks, 256.0 / rate, kOneMillisecondFrames);
}

INSTANTIATE_TEST_SUITE_P(Rates, PhaseVocoderJumpRates, ::testing::Values(0.8, 1.04, 1.25));

TEST(PhaseVocoder, SetInputStartsOverButKeepsRateAndTarget) {
    const Audio first = click_train(1.0);
    const Audio second = stereo_music(1.0);

    PhaseVocoder reused(2, kSampleRate);
    reused.set_rate(1.1);
    reused.set_target_output_frames(30000);
    reused.set_input(first.samples.data(), first.frames());
    while (reused.step()) {
    }
    reused.finish();
    // Rate and target are deliberately not set again, so the final comparison fails if set_input
    // drops either of them.
    reused.set_input(second.samples.data(), second.frames());
    EXPECT_TRUE(reused.output().empty());
    EXPECT_EQ(reused.read_pos_frames(), 0.0);
    EXPECT_EQ(reused.write_pos_frames(), 0u);
    EXPECT_DOUBLE_EQ(reused.last_input_to_output_scale(), 1.0 / 1.1);
    while (reused.step()) {
    }
    reused.finish();

    // An exact comparison with a fresh stretcher: anything left over from the click train, such as
    // overlapping output or phases, would change samples. The target matters too, since this input
    // would otherwise yield some 40000 frames.
    EXPECT_EQ(reused.output(), stretch(second, 1.1, 30000).audio.samples);
}

TEST(PhaseVocoder, IgnoresRatesAndJumpsThatAreNotNumbersOrNotPositive) {
    PhaseVocoder stretcher(2, kSampleRate);
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        stretcher.set_rate(bad);
        // A refused rate leaves the one in force, here the initial 1.0.
        EXPECT_EQ(stretcher.rate(), 1.0) << bad;
    }
    const Audio input = stereo_music(0.2);
    stretcher.set_input(input.samples.data(), input.frames());
    // Comes after set_input, which puts the read position back to 0 and would hide a jump made
    // before it.
    stretcher.adjust_read_pos(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(stretcher.read_pos_frames(), 0.0);
    ASSERT_TRUE(stretcher.step());
}

TEST(PhaseVocoder, ReadsSilenceBeforeTheStartOfTheInput) {
    const Audio input = stereo_music(0.5);
    const Audio out = stretch(input, 1.0, 0, [](PhaseVocoder& stretcher, size_t steps_done) {
                          if (steps_done == 1) stretcher.adjust_read_pos(-8192.0);
                      }).audio;
    // Steps 1 to 12 analyse spans starting at -7680, -7168, ... -2048, wholly
    // before the input; step 13 is the first to reach it and writes at 13 * 512.
    // Step 0 covers the output up to 2048.
    for (size_t t = 2048; t < 13 * 512; ++t) ASSERT_EQ(out.at(t, 0), 0.0f) << "frame " << t;
    // Permanent silence would pass the loop too. This frame lies inside the span step 13 writes,
    // so it shows that output returns once the input is reached.
    EXPECT_NE(out.at(13 * 512 + 1024, 0), 0.0f);
}

}  // namespace
}  // namespace kelvo
