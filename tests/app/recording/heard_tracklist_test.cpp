// Where each track began to be heard in the recording: the player's frame of
// its transition, back through the ring's frames (as the device drained
// them) to the recording's, across the limiter's delay, an underrun's
// silence and a jump in the mix.
#include <gtest/gtest.h>

#include "recording/HeardTracklist.h"

using quorvel::HeardTracklist;
using quorvel::PlaybackState;
using quorvel::RecordingAnchor;

namespace {

PlaybackState heard(const char* id, int queuePos, double heardFrame, size_t heardAtRead, juce::int64 legStart) {
    PlaybackState s;
    s.playerReady = true;
    s.currentId = id;
    s.queuePos = queuePos;
    s.heardFrame = heardFrame;
    s.heardAtRead = heardAtRead;
    s.legStartFrame = legStart;
    return s;
}

}  // namespace

TEST(HeardTracklist, TheNextTrackIsListedWhereItsTransitionWasHeard) {
    struct Case {
        const char* what;
        std::vector<RecordingAnchor> anchors;
        PlaybackState next;
        std::vector<int64_t> expected;  // the entries' frames: A's, then B's
        const char* firstId;
    };
    // Ring frame 5000 was the first recorded, heard 132 frames into the
    // recording (the limiter's delay).
    const std::vector<Case> cases = {
        {"a frame's own place, past the delay", {{5000, 132}}, heard("B", 1, 30000.0, 35000, 20000), {0, 20132}, "A"},
        {"after an underrun's 512 frames of silence",
         {{5000, 132}, {15000, 10644}},
         heard("B", 1, 30000.0, 35000, 20000),
         {0, 20644},
         "A"},
        {"after a jump that left ring frames unheard (a skip)",
         {{5000, 132}, {40000, 20132}},
         heard("B", 1, 12000.0, 50000, 8000),
         {0, 26132},
         "A"},
        {"begun in frames a jump passed over: heard where it landed",
         {{5000, 132}, {40000, 20132}},
         heard("B", 1, 28000.0, 50000, 8000),
         {0, 20132},
         "A"},
        {"begun before the recording: the recording begins with it",
         {{5000, 132}},
         heard("B", 1, 30000.0, 32000, 2500),
         {0},
         "B"},
    };
    for (const Case& c : cases) {
        HeardTracklist list;
        for (const RecordingAnchor& a : c.anchors) list.anchor(a);
        ASSERT_TRUE(list.follow(heard("A", 0, 10000.0, 15000, 0))) << c.what;
        ASSERT_TRUE(list.follow(c.next)) << c.what;
        ASSERT_EQ(list.entries().size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(list.entries()[i].frame, c.expected[i]) << c.what;
        EXPECT_EQ(list.entries().front().id, c.firstId) << c.what;
    }
}

TEST(HeardTracklist, ListsOnlyWhatTheRecordingHeardAndATrackAgainWhenItIsHeardAgain) {
    HeardTracklist list;
    EXPECT_FALSE(list.follow(heard("A", 0, 0.0, 0, 0))) << "nothing recorded yet";
    list.anchor({100, 0});
    EXPECT_FALSE(list.follow(heard("", -1, 0.0, 100, 0))) << "no track heard yet";
    EXPECT_TRUE(list.follow(heard("A", 0, 500.0, 600, 0)));
    EXPECT_FALSE(list.follow(heard("A", 0, 900.0, 1000, 0))) << "the same track, still";
    // A rebuilt player starts the same track over at position 0 of its own
    // queue; the one before had it at 1.
    EXPECT_TRUE(list.follow(heard("B", 1, 2000.0, 2100, 1500)));
    EXPECT_TRUE(list.follow(heard("A", 0, 300.0, 5000, 0)));
    ASSERT_EQ(list.entries().size(), 3u);
    EXPECT_EQ(list.entries()[1].frame, 1500);
    EXPECT_EQ(list.entries()[2].frame, 5000 - 300 - 100);
}
