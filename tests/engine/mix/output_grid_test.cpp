// The output grid's beats: a glide's tempo moves by at most its step a beat
// and lands on its target, frames and beats map both ways, and the views a
// player takes of a grid (from a beat on, held from a beat) keep its beats.
#include <gtest/gtest.h>

#include <cmath>

#include "common/beats.h"
#include "mix/output_grid.h"

namespace {

using kelvo::OutputGrid;

TEST(OutputGrid, AGlideMovesByAtMostItsStepABeatAndLandsOnItsTarget) {
    struct Case {
        double from, to;
        int hold;
    };
    for (const Case& c : {Case{120.0, 131.0, 6}, Case{131.0, 120.0, 0}, Case{140.0, 144.0, 12}, Case{100.0, 100.4, 3},
                          Case{128.0, 128.0, 8}}) {
        const OutputGrid grid = OutputGrid::glide(c.from, c.hold, c.to, 0.01);
        for (int k = 0; k < c.hold; ++k) EXPECT_DOUBLE_EQ(grid.bpm_at(k), c.from) << c.from << " -> " << c.to;
        double worst = 0.0;
        for (int k = 1; k < 200; ++k) worst = std::max(worst, std::fabs(std::log(grid.bpm_at(k) / grid.bpm_at(k - 1))));
        EXPECT_LE(worst, std::log(1.01) + 1e-12) << c.from << " -> " << c.to;
        EXPECT_DOUBLE_EQ(grid.bpm_at(200), c.to);
        // Beats follow on one from another, each as long as its tempo says.
        for (int k = 0; k < 60; ++k) {
            EXPECT_NEAR(grid.frame_of(k + 1) - grid.frame_of(k), kelvo::frames_per_beat(grid.bpm_at(k)), 1e-6);
            EXPECT_NEAR(grid.beat_at(grid.frame_of(k + 0.25)), k + 0.25, 1e-9);
        }
    }
}

TEST(OutputGrid, ViewsOfAGridKeepItsBeats) {
    const OutputGrid grid = OutputGrid::glide(120.0, 4, 131.0, 0.01);
    const OutputGrid later = grid.from_beat(6);
    const OutputGrid held = grid.held_from(7);
    for (int k = 0; k < 40; ++k) {
        EXPECT_NEAR(later.frame_of(k), grid.frame_of(k + 6) - grid.frame_of(6), 1e-6) << k;
        if (k <= 7) EXPECT_NEAR(held.frame_of(k), grid.frame_of(k), 1e-6) << k;
        if (k >= 7) EXPECT_DOUBLE_EQ(held.bpm_at(k), grid.bpm_at(7)) << k;
    }
    EXPECT_EQ(OutputGrid(126.0).moving_beats(), 0);
    EXPECT_DOUBLE_EQ(OutputGrid(126.0).frame_of(3.0), 3.0 * kelvo::frames_per_beat(126.0));
}

}  // namespace
