#include "dsp/soft_limit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvo {
namespace {

TEST(SoftLimit, LeavesNormalLevelsAloneAndNeverPassesFullScale) {
    for (const float x : {0.0f, 0.001f, 0.5f, 0.9f, 0.95f}) {
        EXPECT_EQ(soft_limit(x), x);
        EXPECT_EQ(soft_limit(-x), -x);
    }
    for (const float x : {0.96f, 1.0f, 1.5f, 4.0f, 1e6f}) {
        EXPECT_LE(soft_limit(x), 1.0f) << x;
        EXPECT_GT(soft_limit(x), 0.95f) << x;
        EXPECT_EQ(soft_limit(-x), -soft_limit(x)) << x;
    }
}

// A step in the curve would be a click whenever a loud passage crosses it.
TEST(SoftLimit, BendsWithoutAStepOrAFold) {
    float previous = soft_limit(0.9f);
    for (float x = 0.9f; x < 3.0f; x += 1e-4f) {
        const float y = soft_limit(x);
        EXPECT_GE(y, previous) << "louder in, louder out at " << x;
        EXPECT_LT(y - previous, 2e-4f) << "no jump at " << x;
        previous = y;
    }
}

}  // namespace
}  // namespace kelvo
