/*
 * Checks that answerVersionOption finds the exact word --version at either position tried after
 * the program name, prints one line and returns true, and that it otherwise returns false and
 * writes nothing.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "shell/VersionOption.h"

namespace {

TEST(VersionOption, AnswersTheVersionWhereverItStands) {
    const char* alone[] = {"Quorvel", "--version"};
    std::ostringstream out;
    EXPECT_TRUE(quorvel::answerVersionOption(2, alone, out));
    EXPECT_EQ(out.str(), std::string("Quorvel ") + JUCE_APPLICATION_VERSION_STRING + "\n");

    const char* after[] = {"Quorvel", "--mix-now", "--version"};
    std::ostringstream second;
    EXPECT_TRUE(quorvel::answerVersionOption(3, after, second));
    EXPECT_EQ(second.str(), out.str());
}

TEST(VersionOption, LeavesOtherCommandLinesToTheApplication) {
    const char* none[] = {"Quorvel"};
    // Near misses such as --versions and -v are here to rule out matching by prefix or
    // abbreviation.
    const char* others[] = {"Quorvel", "--smoke", "/music", "20", "--versions", "-v"};
    std::ostringstream out;
    EXPECT_FALSE(quorvel::answerVersionOption(1, none, out));
    EXPECT_FALSE(quorvel::answerVersionOption(6, others, out));
    EXPECT_TRUE(out.str().empty());
}

}  // namespace
