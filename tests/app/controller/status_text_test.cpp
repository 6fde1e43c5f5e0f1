// The status line and smoke mode's line, from the engine's state.
#include <gtest/gtest.h>

#include "controller/StatusText.h"
#include "ui/theme/Zh.h"

using quorvel::zh;

namespace {

quorvel::PlaybackState playing(const char* current, const char* next) {
    quorvel::PlaybackState s;
    s.playerReady = true;
    s.current = current;
    s.next = next;
    s.bufferedAheadSec = 7.5;
    s.transitionsRendered = 3;
    s.maxPullMs = 12.26;
    return s;
}

TEST(StatusText, ShowsWhatIsKnownAndADashForWhatIsNot) {
    quorvel::PlaybackState last = playing("A", "");
    last.lastTransition = "lowend";
    quorvel::PlaybackState done = playing("", "");
    done.finished = true;
    quorvel::PlaybackState starved = playing("A", "B");
    starved.missingAudio = 2;
    struct Case {
        quorvel::PlaybackState state;
        int underruns;
        juce::String text;
    };
    // A default state has no ready player and gives just the short text. An empty title turns into
    // a dash, and the parts on the last transition, the end and missing audio appear when their
    // field is set.
    const Case cases[] = {
        {quorvel::PlaybackState{}, 0, zh("未就绪")},
        {playing("A", "B"), 0, zh("当前：A  下一首：B  缓冲：7.50s  过渡：3  最大 pull：12.3ms  underrun：0")},
        {last, 2, zh("当前：A  下一首：—  缓冲：7.50s  过渡：3（上个：lowend）  最大 pull：12.3ms  underrun：2")},
        {done, 0, zh("当前：—  下一首：—  缓冲：7.50s  过渡：3  最大 pull：12.3ms  underrun：0  已播完")},
        {starved, 0,
         zh("当前：A  下一首：B  缓冲：7.50s  过渡：3  最大 pull：12.3ms  underrun：0"
            "  有 2 首歌的音频没能及时读出，以静音代替")},
    };
    for (const Case& c : cases) EXPECT_EQ(quorvel::statusLineText(c.state, c.underruns), c.text);
}

TEST(StatusText, AnUnusableLibraryNoticeSaysWhereTheFileIs) {
    const juce::File library("/home/u/.config/Quorvel/library.json");
    EXPECT_EQ(
        quorvel::unusableLibraryNotice("library.json is not a regular file",
                                       library.getSiblingFile("library.json.unreadable-20261216-134501"), library),
        zh("曲库文件无法读取（library.json is not a regular file），已另存为 library.json.unreadable-20261216-134501"
           "；本次以空曲库开始"));
    // Passing the library itself as the second file means that it was not set aside; the text then
    // says the original stays and takes no changes.
    EXPECT_EQ(quorvel::unusableLibraryNotice("library.json cannot be opened for reading", library, library),
              zh("曲库文件无法读取（library.json cannot be opened for reading），原文件保留不动，本次的更改不会写入它"
                 "；本次以空曲库开始"));
}

TEST(StatusText, SmokeLineNamesEveryCounter) {
    quorvel::PlaybackState s = playing("A", "B");
    s.finished = true;
    s.missingAudio = 2;
    // `finished` is printed as 1, and the underruns come from the argument, not from the state.
    EXPECT_EQ(quorvel::smokeStatusLine(4, s, 1),
              "[smoke] t=4s current=A next=B buffered=7.5s transitions=3 maxPullMs=12.26 underruns=1 finished=1 "
              "missingAudio=2");
}

}  // namespace
