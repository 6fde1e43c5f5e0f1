#include <gtest/gtest.h>

#include "shell/SmokeOptions.h"

using quorvel::SmokeOptions;

namespace {

TEST(SmokeOptionsParse, SwitchTokens) {
    struct Case {
        const char* commandLine;
        const char* folder;
        int seconds;
    };
    for (const Case& c : {Case{"--smoke /music 20", "/music", 20}, Case{"--smoke /music", "", 0},
                          Case{"/x --smoke", "", 0}, Case{"--smoke a 5 --smoke b 9", "b", 9},
                          Case{"--smoke /music abc", "/music", 0}, Case{"--smoke \"/my music\" 7", "\"/my music\"", 7},
                          Case{"--smoke /m 12s", "/m", 12}, Case{"", "", 0}, Case{"--smoke /m -4", "/m", -4}}) {
        const SmokeOptions o = SmokeOptions::parse(c.commandLine);
        EXPECT_EQ(o.folder, juce::String(c.folder)) << c.commandLine;
        EXPECT_EQ(o.seconds, c.seconds) << c.commandLine;
        EXPECT_EQ(o.enabled(), c.seconds > 0) << c.commandLine;
    }
}

}  // namespace
