// The queue's edits keep the history and the track heard where they are,
// and its file comes back as it was written, or is kept aside unread.
#include <gtest/gtest.h>

#include <functional>

#include "app/support/audio_fixtures.h"
#include "queue/PlayQueue.h"

namespace qt = quorvel::test;
using quorvel::PlayQueue;

namespace {

// "a b* [c] d e": entries by id, * a pick, [ ] the one heard.
std::string describe(const PlayQueue& q) {
    std::string s;
    for (int i = 0; i < q.size(); ++i) {
        const PlayQueue::Entry& e = q.entries()[static_cast<size_t>(i)];
        if (!s.empty()) s += ' ';
        // The star follows the bracket, so a pick that is being heard reads "[b]*". With heardPos
        // at -1 no index matches and nothing is bracketed.
        s += i == q.heardPos() ? "[" + e.id + "]" : e.id;
        if (e.autoDj) s += '*';
    }
    return s;
}

// a b [c] d e* f*: two played, c heard, d the user's, e and f auto-DJ's.
PlayQueue heardAtC() {
    PlayQueue q;
    // The last argument is the index of the track heard: 2 is c, which makes 0 and 1 the history
    // and 3 to 5 what is still to come.
    q.replace({{"a"}, {"b"}, {"c"}, {"d"}, {"e", true}, {"f", true}}, 2);
    return q;
}

}  // namespace

TEST(PlayQueue, EditsChangeOnlyWhatIsStillToCome) {
    struct Case {
        const char* what;
        std::function<bool(PlayQueue&)> edit;
        bool changes;
        const char* after;
    };
    // Rows are positions in "a b [c] d e* f*", so 3 is d and 5 is the last pick. For a move, the
    // second number is where the entry ends up: move(3, 5) takes d out and sets it down at 5,
    // giving "e* f* d". An insert row is brought into the coming part, so 0 becomes 3 and 99
    // becomes the end.
    const Case cases[] = {
        {"append goes before the picks",
         [](PlayQueue& q) {
             // x and y land at 4 and 5, behind d but ahead of e, so what the user adds plays
             // before auto-DJ's picks.
             return q.append({"x", "y"});
         },
         true, "a b [c] d x y e* f*"},
        {"play next goes after the track heard", [](PlayQueue& q) { return q.playNext({"x"}); }, true,
         "a b [c] x d e* f*"},
        {"insert at a played row goes after the heard", [](PlayQueue& q) { return q.insert(0, {"x"}); }, true,
         "a b [c] x d e* f*"},
        {"insert past the end goes at the end", [](PlayQueue& q) { return q.insert(99, {"x"}); }, true,
         "a b [c] d e* f* x"},
        {"remove a coming entry", [](PlayQueue& q) { return q.remove(3); }, true, "a b [c] e* f*"},
        {"remove a pick", [](PlayQueue& q) { return q.remove(4); }, true, "a b [c] d f*"},
        {"the heard entry stays", [](PlayQueue& q) { return q.remove(2); }, false, "a b [c] d e* f*"},
        {"a played entry stays", [](PlayQueue& q) { return q.remove(0); }, false, "a b [c] d e* f*"},
        {"move down", [](PlayQueue& q) { return q.move(3, 5); }, true, "a b [c] e* f* d"},
        {"move up", [](PlayQueue& q) { return q.move(5, 3); }, true, "a b [c] f* d e*"},
        {"no move into the history", [](PlayQueue& q) { return q.move(3, 1); }, false, "a b [c] d e* f*"},
        {"no move of the heard", [](PlayQueue& q) { return q.move(2, 4); }, false, "a b [c] d e* f*"},
        {"nothing appended", [](PlayQueue& q) { return q.append({}); }, false, "a b [c] d e* f*"},
        {"a track leaves only what is coming", [](PlayQueue& q) { return q.removeTrack("a") || q.removeTrack("e"); },
         true, "a b [c] d f*"},
    };
    for (const Case& c : cases) {
        // A fresh queue for each case keeps the rows in the table valid. A refused edit must both
        // return false and leave the order as it was.
        PlayQueue q = heardAtC();
        EXPECT_EQ(c.edit(q), c.changes) << c.what;
        EXPECT_EQ(describe(q), c.after) << c.what;
    }
}

TEST(PlayQueue, BeforeAnythingWasHeardEveryEntryIsComing) {
    PlayQueue q;
    EXPECT_EQ(q.heardPos(), -1);
    ASSERT_TRUE(q.append({"a", "b"}));
    // With nothing heard the position is -1, so the place after it is 0 and x goes to the front.
    ASSERT_TRUE(q.playNext({"x"}));
    EXPECT_EQ(describe(q), "x a b");
    // No entry is locked here, not even row 0: "x a b" turns into "a b x", and removing row 0 then
    // drops a.
    EXPECT_TRUE(q.move(0, 2));
    EXPECT_TRUE(q.remove(0));
    EXPECT_EQ(describe(q), "b x");
    EXPECT_EQ(q.coming().size(), 2u);
}

class PlayQueueFile : public ::testing::Test {
protected:
    qt::ScratchFolder scratch;
    // Must stay below scratch: members are initialised in the order they are declared, and this
    // one takes its path from that folder.
    juce::File file = PlayQueue::fileBeside(scratch.file("library.json"));
};

TEST_F(PlayQueueFile, SitsBesideTheLibraryAndComesBackAsWritten) {
    EXPECT_EQ(file.getParentDirectory(), scratch.file(""));
    PlayQueue q = heardAtC();
    // Quotes and non-ASCII characters in the id test the escaping and encoding of the file. The
    // entry goes in before the picks, behind the heard one, so the heard position stays 2.
    ASSERT_TRUE(q.append({std::string("/音乐/夜曲 \"live\".flac")}));
    juce::String error;
    ASSERT_TRUE(q.saveTo(file, error)) << error;

    PlayQueue loaded;
    ASSERT_EQ(loaded.load(file, error), PlayQueue::Loaded::Read) << error;
    EXPECT_EQ(loaded.entries(), q.entries());
    EXPECT_EQ(loaded.heardPos(), 2);
    // Edits after a load go back to the same file.
    ASSERT_TRUE(loaded.remove(3));
    // No path is passed: the queue uses the file it was loaded from.
    ASSERT_TRUE(loaded.save(error)) << error;
    PlayQueue again;
    ASSERT_EQ(again.load(file, error), PlayQueue::Loaded::Read) << error;
    EXPECT_EQ(again.entries(), loaded.entries());
}

TEST_F(PlayQueueFile, KeepsTheRecentHistoryOnly) {
    PlayQueue q;
    std::vector<PlayQueue::Entry> entries;
    // Fifty more played entries than a saved file keeps.
    const int played = PlayQueue::maxHistoryKept + 50;
    // Runs to played + 1 inclusive: the played entries at 0 to played - 1, the heard one at played
    // and a single coming one, played + 2 in all.
    for (int i = 0; i <= played + 1; ++i) entries.push_back({"t" + std::to_string(i)});
    q.replace(entries, played);
    juce::String error;
    ASSERT_TRUE(q.saveTo(file, error)) << error;
    EXPECT_EQ(q.size(), played + 2) << "memory keeps it all";

    PlayQueue loaded;
    ASSERT_EQ(loaded.load(file, error), PlayQueue::Loaded::Read) << error;
    // Saving drops the 50 oldest entries, so the heard index moves down by 50 to maxHistoryKept.
    // It must still name the same track, which the id check below confirms.
    EXPECT_EQ(loaded.heardPos(), PlayQueue::maxHistoryKept);
    EXPECT_EQ(loaded.entries()[static_cast<size_t>(loaded.heardPos())].id, "t" + std::to_string(played));
    EXPECT_EQ(loaded.coming().size(), 1u);
}

TEST_F(PlayQueueFile, AnUnusableFileIsKeptAsideAndNeverWrittenOver) {
    struct Case {
        const char* what;
        const char* text;
    };
    // Only the first text is malformed JSON. The others parse but have the wrong shape, and a
    // single bad id is enough to refuse the whole file.
    const Case cases[] = {
        {"not JSON", "{\"tracks\": [ "},
        {"no tracks", "{\"heard\": 0}"},
        {"an id that is no string", "{\"tracks\": [{\"id\": 4}]}"},
        {"an empty id", "{\"tracks\": [{\"id\": \"\"}]}"},
        {"an array", "[1, 2]"},
    };
    for (const Case& c : cases) {
        // A folder for each case, so the search below finds the file set aside by this case alone.
        qt::ScratchFolder folder;
        const juce::File f = folder.file("queue.json");
        ASSERT_TRUE(f.replaceWithText(c.text));
        PlayQueue q;
        juce::String error;
        EXPECT_EQ(q.load(f, error), PlayQueue::Loaded::Unusable) << c.what;
        EXPECT_TRUE(error.isNotEmpty()) << c.what;
        EXPECT_EQ(q.size(), 0) << c.what;
        const juce::Array<juce::File> aside =
            folder.file("").findChildFiles(juce::File::findFiles, false, "queue.json.unreadable-*");
        // The suffix after "unreadable-" is matched by a wildcard, so the test relies on the count
        // and the contents, not on the exact name.
        ASSERT_EQ(aside.size(), 1) << c.what;
        EXPECT_EQ(aside[0].loadFileAsString(), c.text) << c.what << ": the bytes kept as they were";
        // The queue goes on in memory and is saved in the original's place.
        ASSERT_TRUE(q.append({"a"}));
        EXPECT_TRUE(q.save(error)) << c.what << ": " << error;
    }
}

TEST_F(PlayQueueFile, AMissingFileIsAFirstStartAndAnInMemoryQueueWritesNothing) {
    PlayQueue q;
    juce::String error;
    EXPECT_EQ(q.load(file, error), PlayQueue::Loaded::Missing);
    // From here save reports success without writing, even though load was given a path just
    // before.
    q.keepInMemory();
    ASSERT_TRUE(q.append({"a"}));
    EXPECT_TRUE(q.save(error)) << error;
    EXPECT_FALSE(file.exists());
}

TEST_F(PlayQueueFile, AHeardPositionOutsideTheQueueIsBroughtInside) {
    ASSERT_TRUE(
        file.replaceWithText("{\"heard\": 9, \"tracks\": [{\"id\": \"a\"}, {\"id\": \"b\", \"auto_dj\": true}]}"));
    PlayQueue q;
    juce::String error;
    ASSERT_EQ(q.load(file, error), PlayQueue::Loaded::Read) << error;
    // Position 9 lies past the two entries and becomes 1, the last index. b is then both heard and
    // a pick, so it carries both marks.
    EXPECT_EQ(describe(q), "a [b]*");
}
