/*
 * Resolves the player's current id and the queue's heard position into pointers to catalogue
 * tracks, found by a linear search on identity. The pointers are borrowed, so use them before the
 * catalogue's list changes.
 */
#include "controller/HeardTracks.h"

#include <algorithm>

namespace quorvel {

HeardTracks heardTracksOf(const Catalogue& catalogue, const PlayQueue& queue, const PlaybackState& state) {
    const std::vector<TrackMeta>& tracks = catalogue.tracks();
    const auto trackOf = [&](const std::string& identity) -> const TrackMeta* {
        for (const TrackMeta& t : tracks)
            if (!identity.empty() && t.identity() == identity) return &t;
        return nullptr;
    };
    const auto& entries = queue.entries();
    const auto entryTrack = [&](int pos) -> const TrackMeta* {
        return pos >= 0 && pos < static_cast<int>(entries.size()) ? trackOf(entries[static_cast<size_t>(pos)].id)
                                                                  : nullptr;
    };
    // The file heard, when the player names it; before the start, the
    // queue's next entry.
    const bool named = state.currentId.isNotEmpty();
    // Unnamed with heard position 2, now is entry 3 and next is entry 4; a named track at position
    // -1 is clamped to 0.
    const int nowPos = std::max(named ? queue.heardPos() : queue.heardPos() + 1, 0);
    HeardTracks h;
    h.now = named ? trackOf(state.currentId.toStdString()) : nullptr;
    // Also covers a named track that the catalogue does not hold.
    if (h.now == nullptr) h.now = entryTrack(nowPos);
    h.next = entryTrack(nowPos + 1);
    return h;
}

}  // namespace quorvel
