#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stretch/beat_corrector.h"

using kelvo::BeatCorrector;
using kelvo::TransitionLog;

namespace {

// A stretcher whose step reports are set by the test, recording what the
// corrector asks of it.
class ScriptedStretcher : public kelvo::TimeStretcher {
public:
    int64_t frame0 = 0;
    size_t write_before = 0;
    double scale = 1.0;
    std::vector<double> rates;
    std::vector<double> jumps;

    void set_rate(double r) override { rates.push_back(r); }
    double rate() const override { return rates.empty() ? 1.0 : rates.back(); }
    void set_input(const float*, size_t) override {}
    void set_input_view(const float*, size_t) override {}
    size_t take_output(std::vector<float>&) override { return 0; }
    void set_target_output_frames(size_t) override {}
    bool step() override { return false; }
    double read_pos_frames() const override { return 0; }
    size_t write_pos_frames() const override { return 0; }
    int64_t last_frame0() const override { return frame0; }
    size_t last_write_before() const override { return write_before; }
    double last_input_to_output_scale() const override { return scale; }
    void adjust_read_pos(double delta) override { jumps.push_back(delta); }
    const std::vector<float>& output() const override { return empty_; }
    void finish() override {}

private:
    std::vector<float> empty_;
};

constexpr double kFpb = 1000.0;

// One beat measured where the beat k lands `offset_beats` away from its place.
struct Case {
    const char* name;
    double offset_beats;
    bool jumped;
    double rate;
};

TEST(BeatCorrectorUnit, FirstMeasurementDecidesBetweenNudgeAndJump) {
    // A nudge sets the rate that lands the next beat on the grid, 1 / (1 - d)
    // at a centre rate of 1, within 0.02 of the centre.
    const std::vector<Case> cases = {
        {"on the beat", 0.0, false, 1.0},
        {"early by 0.01", -0.01, false, 1.0 / 1.01},
        {"early by 0.05 is bounded", -0.05, false, 1.0 - 0.02},
        {"late by 0.07 still nudges", 0.07, false, 1.0 + 0.02},
        {"early by 0.25 jumps", -0.25, true, 1.0},
        {"a whole beat late counts as on the beat", 1.0, false, 1.0},
        {"a beat and a bit late", 1.005, false, 1.0 / 0.995},
    };
    for (const Case& c : cases) {
        ScriptedStretcher s;
        TransitionLog log;
        BeatCorrector corrector(1.0, kFpb, kFpb, 0.0, 1);
        // Beat 1 sits at input frame 1000; map it to output 1000 + offset.
        // Beat 2 (input 2000) is in the span too: corrected, not recorded.
        s.frame0 = 900;
        s.write_before = static_cast<size_t>(900 + c.offset_beats * kFpb);
        corrector.after_step(s);
        corrector.report_to(log);
        ASSERT_EQ(log.beat_errors.size(), 1u) << c.name;
        EXPECT_EQ(log.beat_errors[0].beat, 1) << c.name;
        EXPECT_NEAR(log.beat_errors[0].error_beats, c.offset_beats, 1e-9) << c.name;
        EXPECT_EQ(log.beat_errors[0].jumped, c.jumped) << c.name;
        EXPECT_NEAR(log.beat_errors[0].rate, c.rate, 1e-9) << c.name;
        ASSERT_FALSE(s.rates.empty()) << c.name;
        EXPECT_NEAR(s.rates[0], c.rate, 1e-9) << c.name;
        if (c.jumped) {
            ASSERT_FALSE(s.jumps.empty()) << c.name;
            EXPECT_NEAR(s.jumps[0], c.offset_beats * kFpb, 1e-9) << c.name;
        }
        EXPECT_EQ(log.jump_corrections, c.jumped ? 1 : 0) << c.name;
        EXPECT_NEAR(log.max_abs_error_beats, std::fabs(c.offset_beats), 1e-9) << c.name;
        EXPECT_NEAR(log.rate_final, c.rate, 1e-9) << c.name;
    }
}

TEST(BeatCorrectorUnit, SkipsPassedBeatsWaitsForLaterOnesAndKeepsCorrectingAfterTheRecordedOnes) {
    ScriptedStretcher s;
    BeatCorrector corrector(1.0, kFpb, kFpb, 0.0, 3);
    // Span [2500, 4548): beats 1 and 2 were passed over, 3 and 4 inside.
    s.frame0 = 2500;
    s.write_before = 2500;
    corrector.after_step(s);
    ASSERT_EQ(corrector.errors().size(), 1u) << "beat 4 lies beyond the 3 recorded beats";
    EXPECT_EQ(corrector.errors()[0].beat, 3);
    EXPECT_EQ(s.rates.size(), 2u) << "beat 4 is corrected all the same";
    // Beat 5 was passed over; 6 and 7 are inside and 0.01 beat late.
    s.frame0 = 5100;
    s.write_before = 5110;
    corrector.after_step(s);
    EXPECT_EQ(corrector.errors().size(), 1u);
    ASSERT_EQ(s.rates.size(), 4u) << "beats 6 and 7";
    EXPECT_NEAR(s.rates.back(), 1.0 / 0.99, 1e-9);
}

TEST(BeatCorrectorUnit, AStandingOffsetIsNotIntegratedIntoAGrowingRate) {
    ScriptedStretcher s;
    BeatCorrector corrector(1.04, kFpb, kFpb, 0.0, 20);
    for (int k = 1; k <= 20; ++k) {
        // Every beat 0.01 late: each time the same rate, never more.
        s.frame0 = k * 1000 - 100;
        s.write_before = static_cast<size_t>(k * 1000 - 100 + 10);
        corrector.after_step(s);
    }
    ASSERT_EQ(corrector.errors().size(), 20u);
    for (const auto& e : corrector.errors()) EXPECT_NEAR(e.rate, 1.04 / 0.99, 1e-9) << e.beat;
    EXPECT_TRUE(corrector.has_rate());
}

}  // namespace
