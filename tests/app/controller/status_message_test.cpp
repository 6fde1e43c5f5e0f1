/*
 * Checks how long a shown message keeps the status line, with a clock the test sets by hand: the
 * lambda reads `now` by reference, so assigning it moves time without waiting.
 */
#include "controller/StatusMessage.h"

#include <gtest/gtest.h>

namespace {

// A message must stay readable: at least eight seconds, or until the next one.
TEST(StatusMessage, HoldsTheLineForEightSecondsOrUntilTheNextMessage) {
    double now = 100.0;
    quorvel::StatusMessage message([&] { return now; });
    juce::Label line;
    EXPECT_FALSE(message.holdsLine()) << "nothing shown yet";

    message.show("import failed: a.wav", line);
    EXPECT_EQ(line.getText(), "import failed: a.wav");
    struct Step {
        double at;
        bool holds;
    };
    // Shown at 100.0, the message holds at 107.9 and lets go at exactly 108.0, so the end of the
    // eight seconds is not part of the hold.
    for (const Step& s : {Step{100.5, true}, Step{107.9, true}, Step{108.0, false}, Step{200.0, false}}) {
        now = s.at;
        EXPECT_EQ(message.holdsLine(), s.holds) << "at " << s.at;
    }

    now = 300.0;
    message.show("first", line);
    now = 301.0;
    message.show("second", line);
    EXPECT_EQ(line.getText(), "second") << "a new message replaces the old one at once";
    now = 308.5;
    EXPECT_TRUE(message.holdsLine()) << "the eight seconds count from the newest message";

    message.show("library kept aside", line, true);
    now = 10000.0;
    EXPECT_TRUE(message.holdsLine()) << "a lasting notice stays";
    message.clear();
    EXPECT_FALSE(message.holdsLine());
}

}  // namespace
