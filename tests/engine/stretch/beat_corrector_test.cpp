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
    const std::vector<Case> cases = {
        {"on the beat", 0.0, false, 1.0},
        {"early by 0.05", -0.05, false, 1.0 - 0.25 * 0.05 - 0.08 * 0.05},
        {"late by 0.07 still nudges", 0.07, false, 1.0 + 0.02},  // 0.0175 + 0.0056 clamps at +0.02
        {"early by 0.25 jumps", -0.25, true, 1.0},
        {"a whole beat late counts as on the beat", 1.0, false, 1.0},
        {"a beat and a bit late", 1.03, false, 1.0 + 0.25 * 0.03 + 0.08 * 0.03},
    };
    for (const Case& c : cases) {
        ScriptedStretcher s;
        TransitionLog log;
        // A one-beat window, so beat 2 (also inside the span) is passed over.
        BeatCorrector corrector(1.0, kFpb, kFpb, 0.0, 1, 12);
        // Beat 1 sits at input frame 1000; map it to output 1000 + offset.
        s.frame0 = 900;
        s.write_before = static_cast<size_t>(900 + c.offset_beats * kFpb);
        corrector.after_step(s, log);
        ASSERT_EQ(log.beat_errors.size(), 1u) << c.name;
        EXPECT_EQ(log.beat_errors[0].beat, 1) << c.name;
        EXPECT_NEAR(log.beat_errors[0].error_beats, c.offset_beats, 1e-9) << c.name;
        EXPECT_EQ(log.beat_errors[0].jumped, c.jumped) << c.name;
        EXPECT_NEAR(log.beat_errors[0].rate, c.rate, 1e-9) << c.name;
        ASSERT_EQ(s.rates.size(), 1u) << c.name;
        EXPECT_NEAR(s.rates[0], c.rate, 1e-9) << c.name;
        EXPECT_EQ(s.jumps.size(), c.jumped ? 1u : 0u) << c.name;
        if (c.jumped) {
            EXPECT_NEAR(s.jumps[0], c.offset_beats * kFpb, 1e-9) << c.name;
        }
        EXPECT_EQ(log.jump_corrections, c.jumped ? 1 : 0) << c.name;
        EXPECT_NEAR(log.max_abs_error_beats, std::fabs(c.offset_beats), 1e-9) << c.name;
    }
}

TEST(BeatCorrectorUnit, SkipsPassedBeatsWaitsForLaterOnesAndStopsAfterTheWindow) {
    ScriptedStretcher s;
    TransitionLog log;
    BeatCorrector corrector(1.0, kFpb, kFpb, 0.0, 3, 5);
    // Span [2500, 4548): beats 1 and 2 were passed over, 3 and 4 inside.
    s.frame0 = 2500;
    s.write_before = 2500;
    corrector.after_step(s, log);
    ASSERT_EQ(log.beat_errors.size(), 1u) << "beat 4 lies beyond the window of 3";
    EXPECT_EQ(log.beat_errors[0].beat, 3);
    // Beat 5 is past the window too; nothing more is measured.
    s.frame0 = 4900;
    s.write_before = 4900;
    corrector.after_step(s, log);
    EXPECT_EQ(log.beat_errors.size(), 1u);
    EXPECT_EQ(s.rates.size(), 1u);
}

TEST(BeatCorrectorUnit, BiasGrowsSlowlyAndIsBounded) {
    ScriptedStretcher s;
    TransitionLog log;
    BeatCorrector corrector(1.04, kFpb, kFpb, 0.0, 20, 20);
    for (int k = 1; k <= 20; ++k) {
        // Every beat 0.06 late: the bias adds 0.0048 a beat up to 0.02.
        s.frame0 = k * 1000 - 100;
        s.write_before = static_cast<size_t>(k * 1000 - 100 + 60);
        corrector.after_step(s, log);
    }
    ASSERT_EQ(log.beat_errors.size(), 20u);
    EXPECT_NEAR(log.beat_errors[0].rate, 1.04 + 0.015 + 0.0048, 1e-9);
    for (const auto& e : log.beat_errors) EXPECT_LE(e.rate, 1.06 + 1e-12);
    EXPECT_NEAR(log.beat_errors.back().rate, 1.06, 1e-9);
    EXPECT_TRUE(corrector.has_rate());
    EXPECT_NEAR(corrector.last_rate(), 1.06, 1e-9);
}

}  // namespace
