#pragma once

#include <array>
#include <string>
#include <vector>

#include "catalogue/TrackMeta.h"

namespace quorvel {

// What the library list can be ordered by; `library` is the library's own
// order, the order before any header is clicked.
enum class LibraryColumn { library, title, artist, bpm, key, energy, length, analysed };

struct LibrarySort {
    LibraryColumn column = LibraryColumn::library;
    bool ascending = true;
};

bool operator==(const LibrarySort& a, const LibrarySort& b);
inline bool operator!=(const LibrarySort& a, const LibrarySort& b) { return !(a == b); }

// The library as a list finds it: the tracks that match what is typed, in
// the order asked for, as indices into the tracks last given.
//
// A query matches a track when every word of it (split at white space,
// ideographic space included) is found in its title, artist or file name,
// Latin letters of either case alike. Sorting is stable, so tracks that
// compare equal keep their library order, and a value not known (no
// artist, an unmeasured tempo or energy, a key that is not on the Camelot
// wheel, no length) sorts after every known one in either direction. A track
// without a title sorts by its file name, as a list shows it in its place.
// Keys go round the wheel: 1A, 1B, 2A ... 12B. The analysed state goes
// measured, not measured, missing file.
//
// The tracks are prepared once per `setTracks` (their folded text and sort
// keys are kept; the tracks themselves are not), so a keystroke only
// searches: a query that narrows the last one searches only what matched it.
//
// Threads: the message thread; one thread at a time in any case.
class LibrarySearch {
public:
    // Takes the library anew: the query and sort stay, the rows follow.
    void setTracks(const std::vector<TrackMeta>& tracks);
    // The search box's text, UTF-8.
    void setQuery(const std::string& text);
    void setSort(LibrarySort sort);

    // The rows to show, in order: indices into the tracks last given.
    const std::vector<int>& rows() const { return visible; }
    int trackCount() const { return static_cast<int>(prepared.size()); }
    const std::string& query() const { return queryText; }
    LibrarySort sort() const { return sortBy; }

private:
    struct Prepared {
        std::string haystack;  // folded title, artist and file name, a line each
        std::string title;     // folded, for sorting; the file name when untitled
        std::string artist;
        double bpm = 0.0;       // < 0 when not known
        int keyRank = -1;       // place on the wheel, -1 when not known
        double energy = 0.0;    // < 0 when not known
        double duration = 0.0;  // <= 0 when not known
        int state = 0;          // 0 measured, 1 not measured, 2 missing
    };

    const std::vector<int>& orderFor(LibrarySort sort);
    void search(bool narrowing);
    void collectRows();

    std::vector<Prepared> prepared;
    std::string queryText;
    std::vector<std::string> words;  // of the query, folded
    std::vector<int> matched;        // library order
    std::vector<unsigned char> isMatched;
    LibrarySort sortBy;
    // The library's order under each column and direction, made when first
    // asked for.
    std::array<std::vector<int>, 16> orders;
    std::array<bool, 16> ordered{};
    std::vector<int> visible;
};

}  // namespace quorvel
