/*
 * Checks the helpers that limit tempos, first-beat times and mix points. whole_beats keeps to the
 * same limits: it returns 0 for a tempo out of bounds and reads an absurd first beat as 0, so
 * extreme input still gives a sensible beat count.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "kelvo/engine_rate.h"
#include "library/analysis_bounds.h"

using kelvo::TrackFeatures;

namespace {

constexpr size_t kTenSecondsFrames = static_cast<size_t>(10 * kelvo::kEngineRate);

TEST(AnalysisBounds, UnusableTemposBecomeNoTempo) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double bpm : {0.001, 0.01, 0.5, 19.99, 400.01, 1e6, 1e300, -120.0, inf, -inf, std::nan("")}) {
        EXPECT_FALSE(kelvo::tempo_in_bounds(bpm)) << bpm;
        EXPECT_EQ(kelvo::bounded_tempo(bpm), 0.0) << bpm;
    }
    // Both ends of the range, 20 and 400, are themselves accepted.
    for (double bpm : {20.0, 120.0, 400.0}) EXPECT_EQ(kelvo::bounded_tempo(bpm), bpm);
    EXPECT_EQ(kelvo::bounded_first_beat(1e300), 0.0);
    EXPECT_EQ(kelvo::bounded_first_beat(std::nan("")), 0.0);
    // A first beat shortly before the audio starts is valid and keeps its sign.
    EXPECT_EQ(kelvo::bounded_first_beat(-0.25), -0.25);
}

TEST(AnalysisBounds, WholeBeatsCountWhatTheAudioHolds) {
    struct Case {
        size_t frames;
        double bpm;
        double first_beat_s;
        int beats;
    };
    // At 120 BPM a beat lasts 0.5 s. From 0.25 s, 9.75 s remain, which is 19.5 beats and counts as
    // 19; from -0.5 s the span is 10.5 s, or 21. A first beat at 20 s leaves nothing, while 1e300
    // is read as 0 and gives 20.
    for (const Case& c : {Case{kTenSecondsFrames, 120, 0.0, 20}, Case{kTenSecondsFrames, 120, 0.25, 19},
                          Case{kTenSecondsFrames, 120, -0.5, 21}, Case{kTenSecondsFrames, 1e6, 0.0, 0},
                          Case{kTenSecondsFrames, 0.001, 0.0, 0}, Case{kTenSecondsFrames, 120, 20.0, 0},
                          Case{kTenSecondsFrames, 120, 1e300, 20}, Case{0, 120, 0.0, 0}}) {
        EXPECT_EQ(kelvo::whole_beats(c.frames, c.bpm, c.first_beat_s), c.beats)
            << c.frames << " frames at " << c.bpm << " from " << c.first_beat_s;
    }
}

TEST(AnalysisBounds, MixPointsAreKeptInsideTheAudio) {
    struct Case {
        int mix_in;
        int mix_out;
        int clamped_in;
        int clamped_out;
    };
    for (const Case& c : {Case{8, 16, 8, 16}, Case{-1000, 0, 0, 0}, Case{INT_MIN, -1000, 0, -1000},
                          Case{INT_MAX, INT_MAX, 20, 20}, Case{25, 21, 20, 20}}) {
        TrackFeatures f;
        f.mix_in_beat = c.mix_in;
        f.mix_out_beat = c.mix_out;
        kelvo::clamp_mix_points(f, 20);
        EXPECT_EQ(f.mix_in_beat, c.clamped_in) << c.mix_in;
        EXPECT_EQ(f.mix_out_beat, c.clamped_out) << c.mix_out << ": 0 or less stays unset";
    }
    EXPECT_EQ(kelvo::clamp_beat(INT_MIN, 20), 0);
    EXPECT_EQ(kelvo::clamp_beat(INT_MAX, 20), 20);
    // With no whole beats, 0 is the only position left.
    EXPECT_EQ(kelvo::clamp_beat(5, 0), 0);
}

}  // namespace
