// Time stamps and expiries as the service's answers carry them: a number no
// 64-bit integer can hold is refused like a value of the wrong type, in the
// helper and in every reader that goes through it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sync/CloudLibrary.h"
#include "sync/SyncJson.h"
#include "sync/SyncResult.h"

namespace {

struct Case {
    juce::var value;
    juce::int64 expected;
    const char* what;
};

TEST(SyncJsonInt64, NumbersNoInt64CanHoldAreRefusedLikeWrongTypes) {
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1700000000123LL, 1700000000123LL, "an integer"},
        {1.7e12, 1700000000000LL, "a double"},
        {-12.9, -12, "truncated toward zero"},
        {9.2e18, 9200000000000000000LL, "near the top"},
        {-9223372036854775808.0, std::numeric_limits<juce::int64>::min(), "the lowest"},
        {9223372036854775808.0, 0, "just past the highest"},
        {-9.3e18, 0, "below the lowest"},
        {1e300, 0, "1e300"},
        {-1e300, 0, "-1e300"},
        {inf, 0, "infinity"},
        {-inf, 0, "minus infinity"},
        {std::nan(""), 0, "NaN"},
        {"1700000000000", 0, "text"},
        {juce::var(), 0, "absent"},
        {true, 0, "a boolean"},
    };
    for (const Case& c : cases) EXPECT_EQ(quorvel::jsonInt64(c.value), c.expected) << c.what;
}

// The readers of answers: the push and login result and the fetched library.
TEST(SyncJsonInt64, AnswersWithHostileStampsReadAsHavingNone) {
    for (const char* stamp : {"1e300", "-1e300", "1e19", "-1e19", "123456789e300"}) {
        const juce::String number(stamp);
        const quorvel::SyncResult r =
            quorvel::parseSyncResponse(R"({"code":0,"updatedAt":)" + number + R"(,"expiresAt":)" + number + "}", 200);
        EXPECT_TRUE(r.ok) << stamp;
        EXPECT_EQ(r.updatedAt, 0) << stamp;
        EXPECT_EQ(r.expiresAt, 0) << stamp;

        juce::int64 updatedAt = -1;
        const auto tracks =
            quorvel::parseCloudLibrary(R"({"updatedAt":)" + number + R"(,"tracks":[{"fileName":"a.mp3"}]})", updatedAt);
        EXPECT_EQ(updatedAt, 0) << stamp;
        EXPECT_EQ(tracks.size(), 1u) << "the tracks are still read";
    }
}

}  // namespace
