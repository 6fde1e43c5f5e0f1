/*
 * Turns a track list, a typed query and a sort choice into the list of track indices to show. Each
 * track is prepared once, with its text case-folded and its sort values normalised, and later
 * queries and sorts read only those copies. Searching keeps the surviving indices and a matching
 * flag per track; collecting the rows then walks a sorted order and keeps the flagged ones. Orders
 * are built on first use for each column and direction, cover the whole list, and last until the
 * tracks are replaced.
 */
#include "catalogue/LibrarySearch.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "catalogue/LatinCase.h"
#include "kelvo/camelot.h"

namespace quorvel {

namespace {

// White space as a query is typed: ASCII's, the no-break space and the
// ideographic space of Chinese input methods.
size_t spaceLength(std::string_view s, size_t i) {
    // Needs i < s.size(). The compares below stop at the end of the text, so a sequence cut short
    // there does not match.
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
    if (s.compare(i, 2, "\xC2\xA0") == 0) return 2;
    if (s.compare(i, 3, "\xE3\x80\x80") == 0) return 3;
    return 0;
}

// Runs of spaces give no empty words, and a query of spaces alone gives none. Stepping by bytes
// cannot split a valid character, as both wide spaces begin with a lead byte.
std::vector<std::string> wordsOf(const std::string& folded) {
    std::vector<std::string> found;
    const std::string_view s(folded);
    size_t start = 0, i = 0;
    while (i < s.size()) {
        const size_t space = spaceLength(s, i);
        if (space == 0) {
            ++i;
            continue;
        }
        if (i > start) found.emplace_back(s.substr(start, i - start));
        i += space;
        start = i;
    }
    if (start < s.size()) found.emplace_back(s.substr(start));
    return found;
}

// Whatever matches `now` also matched `before`: each word before is part of
// a word now.
bool narrows(const std::vector<std::string>& before, const std::vector<std::string>& now) {
    // From "ho" to "house" narrows, from "house" to "ho" does not. No words before always narrows,
    // since every track was matched.
    return std::all_of(before.begin(), before.end(), [&](const std::string& old) {
        return std::any_of(now.begin(), now.end(),
                           [&](const std::string& word) { return word.find(old) != std::string::npos; });
    });
}

// Orders by number, then minor before major: 8 minor gives 14, 8 major 15, 9 minor 16. Unreadable
// text gives -1, which sorts as unknown.
int keyRankOf(const std::string& camelot) {
    int number = 0;
    bool minor = false;
    if (!kelvo::parse_camelot(camelot, number, minor)) return -1;
    return (number - 1) * 2 + (minor ? 0 : 1);
}

// Two neighbouring slots per column: column value 3 uses 6 ascending and 7 descending.
size_t slotOf(LibrarySort sort) { return static_cast<size_t>(sort.column) * 2 + (sort.ascending ? 0 : 1); }

template <typename T>
int threeWay(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

}  // namespace

bool operator==(const LibrarySort& a, const LibrarySort& b) {
    return a.column == b.column && a.ascending == b.ascending;
}

void LibrarySearch::setTracks(const std::vector<TrackMeta>& tracks) {
    prepared.clear();
    prepared.reserve(tracks.size());
    for (const TrackMeta& t : tracks) {
        Prepared p;
        const std::string fileName = foldLatinCase(t.fileName);
        p.artist = foldLatinCase(t.artist);
        p.haystack.reserve(t.title.size() + p.artist.size() + fileName.size() + 2);
        // Query words are split at line breaks, so none can match across the end of one field and
        // the start of the next.
        p.haystack.append(foldLatinCase(t.title)).append(1, '\n').append(p.artist).append(1, '\n').append(fileName);
        // A list shows the file name of a track without a title in its place.
        p.title = t.title.empty() ? fileName : p.haystack.substr(0, p.haystack.find('\n'));
        // -1 marks an unknown value. A tempo of 0 counts as unknown, while an energy of 0 is a
        // real value.
        p.bpm = t.measured && t.bpm > 0.0 ? t.bpm : -1.0;
        p.keyRank = keyRankOf(t.camelot);
        p.energy = t.measured && t.energy >= 0.0 ? t.energy : -1.0;
        p.duration = t.duration;
        // A missing file ranks last even when it has been measured.
        p.state = t.missing ? 2 : t.measured ? 0 : 1;
        prepared.push_back(std::move(p));
    }
    // Cached orders hold indices into the previous list. The search must also start afresh,
    // because a new list of the same length would pass its size check.
    for (auto& order : orders) order.clear();
    ordered.fill(false);
    search(false);
    collectRows();
}

void LibrarySearch::setQuery(const std::string& text) {
    queryText = text;
    std::vector<std::string> now = wordsOf(foldLatinCase(text));
    if (now == words) return;
    // Compared before `words` is replaced. Only a narrowing query may start from the earlier
    // matches, as tracks already ruled out are not looked at again.
    const bool narrowing = narrows(words, now);
    words = std::move(now);
    search(narrowing);
    collectRows();
}

void LibrarySearch::setSort(LibrarySort sort) {
    if (sort == sortBy) return;
    sortBy = sort;
    collectRows();
}

void LibrarySearch::search(bool narrowing) {
    const int count = trackCount();
    if (!narrowing || isMatched.size() != prepared.size()) {
        matched.resize(static_cast<size_t>(count));
        std::iota(matched.begin(), matched.end(), 0);
        isMatched.assign(prepared.size(), 1);
    }
    if (words.empty()) return;
    // Each word once over what is left, the longest first: it rules out the
    // most.
    std::vector<const std::string*> byLength;
    for (const std::string& w : words) byLength.push_back(&w);
    std::stable_sort(byLength.begin(), byLength.end(),
                     [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
    for (const std::string* word : byLength) {
        // Compacts in place: `kept` never passes the read position, and the indices stay in
        // ascending order.
        size_t kept = 0;
        for (const int index : matched) {
            const bool found = prepared[static_cast<size_t>(index)].haystack.find(*word) != std::string::npos;
            if (found)
                matched[kept++] = index;
            else
                isMatched[static_cast<size_t>(index)] = 0;
        }
        matched.resize(kept);
    }
}

void LibrarySearch::collectRows() {
    visible.clear();
    // Without words `matched` is the whole list in order; the shortcut relies on a default
    // LibrarySort meaning ascending library order.
    if (words.empty() && sortBy == LibrarySort{}) {
        visible = matched;
        return;
    }
    const std::vector<int>& order = orderFor(sortBy);
    visible.reserve(matched.size());
    for (const int index : order)
        if (isMatched[static_cast<size_t>(index)]) visible.push_back(index);
}

// Sorts all tracks, not just the matches, so a changed query reuses the order.
const std::vector<int>& LibrarySearch::orderFor(LibrarySort sort) {
    const size_t slot = slotOf(sort);
    std::vector<int>& order = orders[slot];
    if (ordered[slot]) return order;
    ordered[slot] = true;
    order.resize(prepared.size());
    std::iota(order.begin(), order.end(), 0);
    if (sort.column == LibraryColumn::library) {
        if (!sort.ascending) std::reverse(order.begin(), order.end());
        return order;
    }
    const int direction = sort.ascending ? 1 : -1;
    // Known values first in either direction; known ones compared in the
    // direction asked for.
    const auto compare = [&](const Prepared& a, const Prepared& b) -> int {
        switch (sort.column) {
            case LibraryColumn::title:
                if (a.title.empty() != b.title.empty()) return a.title.empty() ? 1 : -1;
                return direction * a.title.compare(b.title);
            case LibraryColumn::artist:
                if (a.artist.empty() != b.artist.empty()) return a.artist.empty() ? 1 : -1;
                return direction * a.artist.compare(b.artist);
            case LibraryColumn::bpm:
                // Unknowns skip `direction`: 120, unknown, 128 sorted descending gives 128, 120,
                // unknown.
                if ((a.bpm < 0) != (b.bpm < 0)) return a.bpm < 0 ? 1 : -1;
                return direction * threeWay(a.bpm, b.bpm);
            case LibraryColumn::key:
                if ((a.keyRank < 0) != (b.keyRank < 0)) return a.keyRank < 0 ? 1 : -1;
                return direction * threeWay(a.keyRank, b.keyRank);
            case LibraryColumn::energy:
                if ((a.energy < 0) != (b.energy < 0)) return a.energy < 0 ? 1 : -1;
                return direction * threeWay(a.energy, b.energy);
            case LibraryColumn::length:
                if ((a.duration <= 0) != (b.duration <= 0)) return a.duration <= 0 ? 1 : -1;
                return direction * threeWay(a.duration, b.duration);
            case LibraryColumn::analysed: return direction * threeWay(a.state, b.state);
            case LibraryColumn::library: break;
        }
        return 0;
    };
    // Starting from ascending indices, the stable sort leaves ties in library order in both
    // directions, so a descending order is not simply the ascending one reversed.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return compare(prepared[static_cast<size_t>(a)], prepared[static_cast<size_t>(b)]) < 0;
    });
    return order;
}

}  // namespace quorvel
