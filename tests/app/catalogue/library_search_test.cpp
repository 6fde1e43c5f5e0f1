// Finding tracks in the library as the user types, and ordering them by a
// column: the rows a list shows, as indices into the library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/catalogue/library_track.h"
#include "catalogue/LatinCase.h"
#include "catalogue/LibrarySearch.h"

using quorvel::LibraryColumn;
using quorvel::LibrarySearch;
using quorvel::LibrarySort;
using quorvel::TrackMeta;
using Rows = std::vector<int>;

namespace {

using quorvel::test::libraryTrack;

// Ties on purpose (equal titles but for case, artists, tempi, energies and
// lengths), values not known, keys that order differently as text.
std::vector<TrackMeta> sortingLibrary() {
    return {
        libraryTrack("beta", "Zed", "b.flac", 128, "8A", 6.0, 300),                // 0
        libraryTrack("Alpha", "adele", "a.flac", 120, "12B", 3.0, 200),            // 1
        libraryTrack("夜空", "逃跑计划", "yk.mp3", 0, "", -1.0, 0, false),         // 2
        libraryTrack("alpha", "Zed", "a2.flac", 128, "1A", 6.0, 300, true, true),  // 3
        libraryTrack("Gamma", "", "g.wav", 95, "10B", 9.5, 250),                   // 4
        libraryTrack("", "Moby", "untitled.wav", 0, "1b", -1.0, 180, false),       // 5
        libraryTrack("Delta", "Moby", "d.flac", 120, "2A", 3.0, 200),              // 6
    };
}

std::vector<TrackMeta> searchingLibrary() {
    return {
        libraryTrack("Midnight City", "M83", "01 Midnight City.flac", 105, "4A", 7, 243),     // 0
        libraryTrack("夜空中最亮的星", "逃跑计划", "yekong.mp3", 0, "", -1, 252, false),      // 1
        libraryTrack("Café del Mar", "Energy 52", "cafe_del_mar.wav", 128, "5A", 6, 400),     // 2
        libraryTrack("ÉTÉ INDIEN", "Joe Dassin", "ete.flac", 98, "12B", 4, 190),              // 3
        libraryTrack("Strobe", "deadmau5", "strobe (extended mix).flac", 128, "1B", 5, 634),  // 4
        libraryTrack("Untitled", "", "recording 2023-05-01.wav", 0, "", -1, 61, false),       // 5
        libraryTrack("City Lights", "Łukasz", "lights.flac", 122, "9A", 6, 300),              // 6
    };
}

TEST(LatinCase, FoldsLatinCapitalsAndKeepsEverythingElse) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {
             Case{"Midnight CITY 83", "midnight city 83"}, Case{"ÀÉÎÕÜÞ", "àéîõüþ"},
             Case{"×÷ß", "×÷ß"},                                          // no capitals among them
             Case{"ĀĹŁŇŊŽŸ", "āĺłňŋžÿ"}, Case{"āĺłňŋžÿıĸ", "āĺłňŋžÿıĸ"},  // already small, or without a pair
             Case{"İſẞ", "isß"}, Case{"ẠẾỲ", "ạếỳ"}, Case{"ＤＪ ａｂ", "ｄｊ ａｂ"},
             Case{"夜空中最亮的星", "夜空中最亮的星"}, Case{"ΑΒΓ Ж", "ΑΒΓ Ж"},  // not Latin
             Case{"A\xFF"
                  "B\xC3",
                  "a\xFF"
                  "b\xC3"},                           // broken UTF-8 stays byte for byte
             Case{"\xE0\x80\x80Z", "\xE0\x80\x80z"},  // an overlong form too
         }) {
        EXPECT_EQ(quorvel::foldLatinCase(c.in), c.out) << c.in;
    }
}

Rows searched(const std::vector<TrackMeta>& tracks, const std::string& query) {
    LibrarySearch search;
    search.setTracks(tracks);
    search.setQuery(query);
    return search.rows();
}

TEST(LibrarySearching, EveryWordMustBeFoundInTheTitleArtistOrFileName) {
    const std::vector<TrackMeta> tracks = searchingLibrary();
    struct Case {
        std::string query;
        Rows rows;
    };
    for (const Case& c : {
             Case{"", {0, 1, 2, 3, 4, 5, 6}},
             Case{"   ", {0, 1, 2, 3, 4, 5, 6}},
             Case{"city", {0, 6}},
             Case{"CITY", {0, 6}},
             Case{"mIdNiGhT", {0}},
             Case{"city midnight", {0}},       // any order
             Case{"  midnight   city ", {0}},  // spaces around and between
             Case{"midnight\xE3\x80\x80"
                  "city",
                  {0}},               // ideographic space
             Case{"m83 city", {0}},   // artist and title
             Case{"citym83", {}},     // never across two fields
             Case{"city\nm83", {0}},  // a line break is a space
             Case{"extended", {4}},   // file name only
             Case{"2023", {5}},
             Case{"été", {3}},  // Latin-1 letters of either case
             Case{"ÉTÉ indien", {3}},
             Case{"łukasz", {6}},
             Case{"café", {2}},
             Case{"cafe", {2}},  // its file name
             Case{"最亮", {1}},
             Case{"逃跑 星", {1}},
             Case{"夜空 m83", {}},  // each word matches, but not the same track
             Case{"128", {}},       // the tempo is not searched
             Case{"zzz", {}},
             Case{"city zzz", {}},
         }) {
        EXPECT_EQ(searched(tracks, c.query), c.rows) << "\"" << c.query << "\"";
    }
}

// A query typed, erased and retyped, as each keystroke gives it: the rows at
// each step are those of the same query searched afresh, whether it narrows
// the last one or not.
TEST(LibrarySearching, EachKeystrokeGivesWhatAFreshSearchWould) {
    const std::vector<TrackMeta> tracks = searchingLibrary();
    LibrarySearch typing;
    typing.setTracks(tracks);
    typing.setSort({LibraryColumn::title, false});
    const std::vector<std::string> keystrokes = {
        "c",  "ci",  "cit", "city", "city ", "city l", "city li", "city l", "city ", "city", "cit", "ci",  "c", "", "e",
        "en", "ene", "en",  "e",    "et",    "ete",    "ete ",    "ete m",  "ete",   "m",    "mi",  "mid", "x", "",
    };
    for (const std::string& query : keystrokes) {
        typing.setQuery(query);
        LibrarySearch fresh;
        fresh.setTracks(tracks);
        fresh.setSort({LibraryColumn::title, false});
        fresh.setQuery(query);
        EXPECT_EQ(typing.rows(), fresh.rows()) << "\"" << query << "\"";
        EXPECT_EQ(typing.query(), query);
    }
    EXPECT_EQ(typing.rows().size(), tracks.size());
}

Rows sortedBy(const std::vector<TrackMeta>& tracks, LibrarySort sort) {
    LibrarySearch search;
    search.setTracks(tracks);
    search.setSort(sort);
    return search.rows();
}

TEST(LibrarySorting, EachColumnInBothDirectionsKeepsTiesInLibraryOrderAndUnknownsLast) {
    const std::vector<TrackMeta> tracks = sortingLibrary();
    struct Case {
        LibraryColumn column;
        Rows ascending, descending;
    };
    for (const Case& c : {
             Case{LibraryColumn::library, {0, 1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}},
             // "Alpha" and "alpha" tie; no title sorts as "untitled.wav".
             Case{LibraryColumn::title, {1, 3, 0, 6, 4, 5, 2}, {2, 5, 4, 6, 0, 1, 3}},
             Case{LibraryColumn::artist, {1, 5, 6, 0, 3, 2, 4}, {2, 0, 3, 5, 6, 1, 4}},
             // Unmeasured tempi last.
             Case{LibraryColumn::bpm, {4, 1, 6, 0, 3, 2, 5}, {0, 3, 1, 6, 4, 2, 5}},
             // Round the wheel: 1A 2A 8A 10B 12B, then no key and "1b".
             Case{LibraryColumn::key, {3, 6, 0, 4, 1, 2, 5}, {1, 4, 0, 6, 3, 2, 5}},
             Case{LibraryColumn::energy, {1, 6, 0, 3, 4, 2, 5}, {4, 0, 3, 1, 6, 2, 5}},
             Case{LibraryColumn::length, {5, 1, 6, 4, 0, 3, 2}, {0, 3, 4, 1, 6, 5, 2}},
             // Measured, not measured, missing.
             Case{LibraryColumn::analysed, {0, 1, 4, 6, 2, 5, 3}, {3, 2, 5, 0, 1, 4, 6}},
         }) {
        const int column = static_cast<int>(c.column);
        EXPECT_EQ(sortedBy(tracks, {c.column, true}), c.ascending) << "column " << column;
        EXPECT_EQ(sortedBy(tracks, {c.column, false}), c.descending) << "column " << column << " reversed";
    }
}

TEST(LibrarySorting, KeysFollowTheWheelNumericallyMinorFirst) {
    std::vector<TrackMeta> tracks;
    const std::vector<const char*> keys = {"12B", "10A", "2B", "1B", "11A", "9A", "1A", "2A", "12A", "", "13A", "10B"};
    for (const char* key : keys) tracks.push_back(libraryTrack(key, "", "f.wav", 120, key, 5, 100));
    std::vector<std::string> order;
    for (const int row : sortedBy(tracks, {LibraryColumn::key, true})) order.push_back(tracks[row].camelot);
    EXPECT_EQ(order,
              (std::vector<std::string>{"1A", "1B", "2A", "2B", "9A", "10A", "10B", "11A", "12A", "12B", "", "13A"}));
}

TEST(LibrarySearching, SearchAndSortTogetherAndBothOutliveANewLibrary) {
    std::vector<TrackMeta> tracks = sortingLibrary();
    LibrarySearch search;
    search.setTracks(tracks);
    search.setSort({LibraryColumn::bpm, true});
    EXPECT_EQ(search.rows(), (Rows{4, 1, 6, 0, 3, 2, 5}));
    search.setQuery("moby");
    EXPECT_EQ(search.rows(), (Rows{6, 5}));
    search.setQuery("a");
    EXPECT_EQ(search.rows(), (Rows{4, 1, 6, 0, 3, 5})) << "every track but the Chinese one has an a";
    search.setQuery("alpha");
    EXPECT_EQ(search.rows(), (Rows{1, 3}));

    // A new library: the tempo changed and a track came in. Orders made for
    // the old one must not be reused.
    tracks[3].bpm = 90;
    tracks.push_back(libraryTrack("ALPHA two", "x", "x.flac", 100, "3A", 1, 10));
    search.setTracks(tracks);
    EXPECT_EQ(search.trackCount(), 8);
    EXPECT_EQ(search.query(), "alpha");
    EXPECT_EQ(search.sort(), (LibrarySort{LibraryColumn::bpm, true}));
    EXPECT_EQ(search.rows(), (Rows{3, 7, 1}));
    search.setQuery("");
    EXPECT_EQ(search.rows(), (Rows{3, 4, 7, 1, 6, 0, 2, 5}));

    search.setTracks({});
    EXPECT_EQ(search.rows(), Rows{});
    search.setQuery("alpha");
    EXPECT_EQ(search.rows(), Rows{});
}

}  // namespace
