/*
 * Runs SmokeOptions::parse over a table of argument lists and compares each result with what its
 * row expects: the folder, the seconds, the error text and the flags. Rows cover both switches,
 * repeated switches, missing values and bad numbers.
 */
#include <gtest/gtest.h>

#include "shell/SmokeOptions.h"

using quorvel::SmokeOptions;

namespace {

// The program's arguments one by one, as the shell hands them over.
TEST(SmokeOptionsParse, SwitchArguments) {
    // library stands last with a default of false, so only the rows where --smoke-library decides
    // have to state it.
    struct Case {
        juce::StringArray arguments;
        bool requested;
        const char* folder;
        int seconds;
        const char* error;
        bool library = false;
    };
    const char* usage = "usage: --smoke <folder> <seconds>";
    const char* libraryUsage = "usage: --smoke-library <seconds>";
    // The last switch wins outright: "a 5" followed by "b 9" gives b and 9, and an incomplete
    // second switch is an error with no folder, not a return to the first. Bad seconds keep the
    // folder but leave the seconds at 0.
    const Case cases[] = {
        {{"--smoke", "/music", "20"}, true, "/music", 20, ""},
        {{"--smoke", "/my music", "7"}, true, "/my music", 7, ""},
        {{"--smoke", "a", "5", "--smoke", "b", "9"}, true, "b", 9, ""},
        {{"--smoke", "/m", "007"}, true, "/m", 7, ""},
        {{}, false, "", 0, ""},
        {{"/x", "--smokey", "1"}, false, "", 0, ""},
        {{"--smoke", "/music"}, true, "", 0, usage},
        {{"/x", "--smoke"}, true, "", 0, usage},
        {{"--smoke", "a", "5", "--smoke", "b"}, true, "", 0, usage},
        {{"--smoke", "/music", "abc"}, true, "/music", 0, "the seconds must be a positive whole number, not \"abc\""},
        {{"--smoke", "/m", "12s"}, true, "/m", 0, "the seconds must be a positive whole number, not \"12s\""},
        {{"--smoke", "/m", "2.5"}, true, "/m", 0, "the seconds must be a positive whole number, not \"2.5\""},
        {{"--smoke", "/m", "-4"}, true, "/m", 0, "the seconds must be a positive whole number, not \"-4\""},
        {{"--smoke", "/m", "0"}, true, "/m", 0, "the seconds must be a positive whole number, not \"0\""},
        {{"--smoke", "/m", "99999999999"},
         true,
         "/m",
         0,
         "the seconds must be a positive whole number, not \"99999999999\""},
        {{"--smoke-library", "600"}, true, "", 600, "", true},
        {{"--smoke", "/m", "5", "--smoke-library", "9"}, true, "", 9, "", true},
        {{"--smoke-library", "9", "--smoke", "/m", "5"}, true, "/m", 5, ""},
        {{"--smoke-library"}, true, "", 0, libraryUsage, true},
        {{"--smoke-library", "/m"}, true, "", 0, "the seconds must be a positive whole number, not \"/m\"", true},
    };
    for (const Case& c : cases) {
        // The bar keeps argument borders visible in a failure message: "--smoke|/my music|7" shows
        // that the space belongs to the folder.
        const juce::String shown = c.arguments.joinIntoString("|");
        const SmokeOptions o = SmokeOptions::parse(c.arguments);
        EXPECT_EQ(o.requested, c.requested) << shown;
        EXPECT_EQ(o.folder, juce::String(c.folder)) << shown;
        EXPECT_EQ(o.seconds, c.seconds) << shown;
        EXPECT_EQ(o.error, juce::String(c.error)) << shown;
        EXPECT_EQ(o.library, c.library) << shown;
        // Rows with an error expect 0 seconds, so this also checks that a faulty request is
        // requested but not enabled.
        EXPECT_EQ(o.enabled(), c.seconds > 0) << shown;
    }
}

}  // namespace
