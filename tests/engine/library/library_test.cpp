/*
 * Checks how LocalLibrary keeps track records in memory and in a JSON file. The file tests work in
 * a temporary folder of their own and cover the saved layout, the round trip, and loads and saves
 * that fail, where the earlier records or the earlier file must survive. The record tests need no
 * files: they cover replacing a record by its path, what a manual calibration protects when a
 * track is analysed again, and the lookups. Records come from one helper, so each test changes
 * just the fields it is about.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/atomic_file.h"
#include "kelvo/json.h"
#include "kelvo/library.h"

using kelvo::LocalLibrary;
using kelvo::Segment;
using kelvo::TrackFeatures;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty folder named after the process and the test, so runs side by side do
// not share files. SetUp also clears the folder first, in case an earlier run with the same
// process number ended before TearDown.
class LibraryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("kelvo_library_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string file(const std::string& name) const { return (folder_ / name).string(); }
    static void write(const std::string& path, const std::string& text) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the text is on hand for the load that follows. Binary mode keeps the bytes as given.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path folder_;
};

// A record that counts as measured: it has a tempo and analyser version 2. The test of the
// unmeasured lists relies on both, and spoils one at a time.
TrackFeatures record(const std::string& path, double bpm = 126.0) {
    TrackFeatures f;
    f.path = path;
    f.has_bpm = true;
    f.bpm = bpm;
    f.first_beat_s = 0.467;
    f.analyser_version = 2;
    return f;
}

LocalLibrary library_of(std::initializer_list<TrackFeatures> records) {
    LocalLibrary lib;
    for (const auto& r : records) lib.entries.push_back(r);
    return lib;
}

TEST_F(LibraryFiles, MissingFileIsAnEmptyLibraryAndEmptySavesAsBrackets) {
    // The library starts with a record, so an empty result shows that load cleared it rather than
    // left it alone.
    LocalLibrary lib = library_of({record("old")});
    EXPECT_TRUE(lib.load(file("absent.json")));
    EXPECT_TRUE(lib.entries.empty());
    ASSERT_TRUE(lib.save(file("empty.json")));
    EXPECT_EQ(read(file("empty.json")), "[]\n");
}

TEST_F(LibraryFiles, SavedBytesFollowTheFileFormat) {
    TrackFeatures f = record("a.flac");
    f.segments = {Segment{"intro", 0, 8, 3.4}};
    ASSERT_TRUE(library_of({f}).save(file("lib.json")));
    const std::string text = read(file("lib.json"));
    const std::string head = "[\n  {\n    \"path\": \"a.flac\",\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("\n    \"segments\": [\n      {\n        \"kind\": \"intro\",\n"), std::string::npos);
    EXPECT_NE(text.find("\n    \"calibration\": {\n      \"manual\": false,\n"), std::string::npos);
    const std::string tail = "\n    \"source\": \"local\"\n  }\n]\n";
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(LibraryFiles, SaveThenLoadGivesEqualRecordsRoundedToSixDecimals) {
    TrackFeatures f = record("a.flac", 126.1234567);
    f.segments = {Segment{"chorus", 88, 136, 9.4}};
    f.calibration = {true, 0.012, 0.5, -3.0, 2};
    ASSERT_TRUE(library_of({f, record("b.flac")}).save(file("lib.json")));

    LocalLibrary back;
    ASSERT_TRUE(back.load(file("lib.json")));
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_DOUBLE_EQ(back.entries[0].bpm, 126.123457);
    // The saved tempo was rounded from 126.1234567 to 126.123457, so the original gets the same
    // value before the two are compared. Comparing the JSON dumps checks every field that is
    // written out at once.
    f.bpm = 126.123457;
    EXPECT_EQ(back.entries[0].to_json().dump(-1), f.to_json().dump(-1));
    EXPECT_EQ(back.entries[1].path, "b.flac");
}

TEST_F(LibraryFiles, MalformedFilesKeepThePreviousRecords) {
    // In turn: an object where an array belongs, an array cut off after a comma, an empty file,
    // plain text, and a valid JSON string that merely contains brackets. An empty file is an
    // error, unlike a missing one, which loads as an empty library.
    for (const std::string text : {"{\"path\":\"x\"}", "[{\"path\":\"x\"},", "", "not json", "\"[]\""}) {
        write(file("bad.json"), text);
        LocalLibrary lib = library_of({record("kept")});
        EXPECT_FALSE(lib.load(file("bad.json"))) << text;
        ASSERT_EQ(lib.entries.size(), 1u) << text;
        EXPECT_EQ(lib.entries[0].path, "kept");
    }
}

// A file edited by hand can hold a raw tab or line feed in a title. The
// user's library must not be lost over it: it loads with a warning, and the
// next save writes the characters escaped, as the strict reader wants them.
TEST_F(LibraryFiles, RawControlCharactersInATitleLoadWarnAndAreEscapedAtTheNextSave) {
    const std::string path = file("lib.json");
    write(path, "[\n  {\"path\": \"a.flac\", \"title\": \"Tab\there\nand line\", \"bpm\": 126},\n"
                "  {\"path\": \"b.flac\", \"artist\": \"Clean\"}\n]\n");
    kelvo::Json strict;
    std::string error;
    ASSERT_FALSE(kelvo::json_parse(read(path), strict, error)) << "the fixture is one the strict reader refuses";

    LocalLibrary lib;
    std::string warning;
    ASSERT_TRUE(lib.load(path, error, warning)) << error;
    // Offsets count from 0: the letters of "Tab" are bytes 33 to 35, so the tab is byte 36. The
    // second character is the line feed inside the title; line feeds between tokens are ordinary
    // white space and do not count.
    EXPECT_EQ(warning, "2 unescaped control characters in strings, the first 0x09 at byte 36");
    ASSERT_EQ(lib.entries.size(), 2u);
    EXPECT_EQ(lib.entries[0].title, "Tab\there\nand line");
    EXPECT_EQ(lib.entries[0].bpm, 126.0);
    EXPECT_EQ(lib.entries[1].artist, "Clean");

    ASSERT_TRUE(lib.save(path));
    const std::string saved = read(path);
    EXPECT_NE(saved.find("\"title\": \"Tab\\there\\nand line\""), std::string::npos) << saved;
    ASSERT_TRUE(kelvo::json_parse(saved, strict, error)) << error;
    LocalLibrary again;
    ASSERT_TRUE(again.load(path, error, warning)) << error;
    EXPECT_EQ(warning, "") << "the saved file is clean";
    EXPECT_EQ(again.entries[0].title, "Tab\there\nand line");
}

// Each of these would read forever, block or fill memory if read whole.
TEST_F(LibraryFiles, WhatIsNotARegularFileOfASaneSizeIsRefusedUnread) {
    const std::string fifo = file("pipe.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = file("huge.json");
    { std::ofstream(huge, std::ios::binary) << "["; }
    // One byte past the limit, to test the check right at its edge.
    fs::resize_file(huge, kelvo::kMaxReadFileBytes + 1);  // sparse: nothing is written
    struct Case {
        std::string path;
        const char* reason;
    };
    for (const Case& c : {Case{"/dev/zero", "not a regular file"}, Case{fifo, "not a regular file"},
                          Case{folder_.string(), "not a regular file"}, Case{huge, "larger than 256 MiB"}}) {
        LocalLibrary lib = library_of({record("kept")});
        std::string error;
        EXPECT_FALSE(lib.load(c.path, error)) << c.path;
        EXPECT_EQ(error, c.reason) << c.path;
        ASSERT_EQ(lib.entries.size(), 1u) << c.path;
        EXPECT_EQ(lib.entries[0].path, "kept");
    }
}

TEST_F(LibraryFiles, ElementsWithoutAPathAreDroppedAndOrderIsKept) {
    write(file("lib.json"),
          "[{\"path\":\"one\"},{\"title\":\"no path\"},7,{\"path\":\"\"},{\"path\":\"two\"},"
          "{\"path\":\"one\",\"title\":\"dup\"}]");
    LocalLibrary lib;
    ASSERT_TRUE(lib.load(file("lib.json")));
    // The object without a path, the number 7 and the empty path are gone. The second "one" stays:
    // loading does not merge records that share a path.
    ASSERT_EQ(lib.entries.size(), 3u);
    EXPECT_EQ(lib.entries[0].path, "one");
    EXPECT_EQ(lib.entries[1].path, "two");
    EXPECT_EQ(lib.find("one")->title, "") << "lookups see the first of two records with one path";
}

TEST_F(LibraryFiles, FailedSaveLeavesTheOldFileWhole) {
    const std::string path = file("lib.json");
    ASSERT_TRUE(library_of({record("a")}).save(path));
    const std::string before = read(path);

    // A library far larger than the file-size limit: the write fails half way,
    // like a full disk would make it.
    LocalLibrary big;
    for (int i = 0; i < 200; ++i) big.entries.push_back(record("track" + std::to_string(i)));
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignoring it makes
    // the write return an error instead, so this must come before the limit is lowered.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = big.save(path);
    // Limit and handler go back before the checks below, so that a failing check cannot leave the
    // small limit in force for later tests or for the test report.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(read(path), before);
    EXPECT_FALSE(fs::exists(path + ".tmp")) << "no temporary file is left behind";
}

TEST_F(LibraryFiles, SaveFailsCleanlyWhereNothingCanBeWritten) {
    EXPECT_FALSE(library_of({record("a")}).save(file("no/such/folder/lib.json")));

    // A folder already stands at the target path, and a file cannot take its place. The save has
    // to report this, keep the folder and leave no temporary file beside it.
    fs::create_directories(file("occupied"));
    EXPECT_FALSE(library_of({record("a")}).save(file("occupied")));
    EXPECT_TRUE(fs::is_directory(file("occupied")));
    EXPECT_FALSE(fs::exists(file("occupied.tmp")));
}

TEST(LibraryRecords, AddOrUpdateAppendsOrReplacesInPlace) {
    LocalLibrary lib = library_of({record("a"), record("b"), record("c")});
    TrackFeatures b2 = record("b", 100.0);
    b2.title = "new";
    // A record with a known path takes over the old one's position, so "b" stays at index 1; an
    // unknown path goes to the end.
    lib.add_or_update(b2);
    lib.add_or_update(record("d"));
    ASSERT_EQ(lib.entries.size(), 4u);
    EXPECT_EQ(lib.entries[1].path, "b");
    EXPECT_EQ(lib.entries[1].title, "new");
    EXPECT_EQ(lib.entries[1].bpm, 100.0);
    EXPECT_EQ(lib.entries[3].path, "d");
}

// With a manual calibration, the stored tempo, its confidence, the first beat, the calibration
// itself and the mix points outlast a new analysis, since they belong to the grid set by hand. The
// key, the segments, the analyser version and has_bpm come from the new record. The two records
// differ in these fields, so each check tells which side won: the tempo stays 128.0 rather than
// 127.8, while the key moves from 6A to 7B.
TEST(LibraryRecords, ManualCalibrationSurvivesReanalysis) {
    TrackFeatures calibrated = record("t", 128.0);
    calibrated.bpm_confidence = 0.9;
    calibrated.first_beat_s = 0.3;
    calibrated.calibration = {true, 0.02, 0.5, 4.0, 1};
    calibrated.mix_in_beat = 32;
    calibrated.mix_out_beat = 300;
    calibrated.camelot = "6A";

    TrackFeatures reanalysed = record("t", 127.8);
    reanalysed.has_bpm = false;
    reanalysed.first_beat_s = 0.5;
    reanalysed.camelot = "7B";
    reanalysed.analyser_version = 3;
    reanalysed.segments = {Segment{"intro", 0, 16, 2.0}};
    reanalysed.mix_in_beat = 16;
    reanalysed.mix_out_beat = 200;

    LocalLibrary lib = library_of({calibrated});
    lib.add_or_update(reanalysed);
    const TrackFeatures& kept = lib.entries[0];
    EXPECT_EQ(kept.bpm, 128.0);
    EXPECT_EQ(kept.bpm_confidence, 0.9);
    EXPECT_EQ(kept.first_beat_s, 0.3);
    EXPECT_TRUE(kept.calibration.manual);
    EXPECT_EQ(kept.calibration.bpm_scale, 0.5);
    EXPECT_EQ(kept.calibration.downbeat_beat, 1);
    EXPECT_EQ(kept.mix_in_beat, 32);
    EXPECT_EQ(kept.mix_out_beat, 300);
    EXPECT_EQ(kept.camelot, "7B");
    EXPECT_FALSE(kept.has_bpm) << "has_bpm comes from the new analysis";
    EXPECT_EQ(kept.analyser_version, 3);
    ASSERT_EQ(kept.segments.size(), 1u);

    // The same pair without the manual flag: now nothing of the old record is kept, and the whole
    // new one replaces it.
    calibrated.calibration.manual = false;
    LocalLibrary plain = library_of({calibrated});
    plain.add_or_update(reanalysed);
    EXPECT_EQ(plain.entries[0].to_json().dump(-1), reanalysed.to_json().dump(-1));
}

TEST(LibraryRecords, LookupsAndUnmeasuredLists) {
    TrackFeatures old_version = record("v1");
    old_version.analyser_version = 1;
    TrackFeatures no_tempo = record("nobpm");
    no_tempo.has_bpm = false;
    LocalLibrary lib = library_of({record("ok"), old_version, no_tempo});

    // Lookups return the address of the stored record, not of a copy, which is why a change made
    // through find_mut shows up in entries.
    EXPECT_EQ(lib.find("v1"), &lib.entries[1]);
    EXPECT_EQ(lib.find("zzz"), nullptr);
    lib.find_mut("ok")->title = "changed";
    EXPECT_EQ(lib.entries[0].title, "changed");
    ASSERT_EQ(lib.all().size(), 3u);
    EXPECT_EQ(lib.all()[2], &lib.entries[2]);

    // Both lists name a record if its analyser version is too old or it has no tempo; either
    // reason is enough. "v1" has a tempo but version 1, "nobpm" has version 2 but no tempo, and
    // "ok" is left out. The order is that of entries.
    for (const auto& list : {lib.unmeasured(), lib.needs_remeasure()}) {
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0]->path, "v1");
        EXPECT_EQ(list[1]->path, "nobpm");
    }
}

}  // namespace
