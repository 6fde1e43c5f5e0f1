/*
 * Turns plain facts about the player into the value the desktop reads, and compares two such
 * values. mprisStateOf builds a fresh state on each call, hashing the track's identity into an
 * object path and converting seconds to whole microseconds; changedPlayerProperties then names
 * what differs between two states. Nothing is kept between calls.
 */
#include "desktop/MprisState.h"

#include <cmath>
#include <cstdio>

namespace quorvel {

namespace {

std::int64_t microseconds(double seconds) {
    // NaN, infinity and negatives become 0, which as a length means unknown; 1.5 s gives 1500000.
    if (!std::isfinite(seconds) || seconds <= 0.0) return 0;
    return static_cast<std::int64_t>(std::llround(seconds * 1e6));
}

}  // namespace

bool MprisState::operator==(const MprisState& o) const {
    return playbackStatus == o.playbackStatus && trackId == o.trackId && title == o.title && artists == o.artists &&
           lengthUs == o.lengthUs && positionUs == o.positionUs && canPlay == o.canPlay && canPause == o.canPause &&
           canGoNext == o.canGoNext;
}

MprisState mprisStateOf(const PlayerFacts& facts) {
    MprisState s;
    if (facts.playing)
        s.playbackStatus = "Playing";
    else if (facts.begun && !facts.finished)
        s.playbackStatus = "Paused";
    else
        s.playbackStatus = "Stopped";

    if (facts.hasTrack) {
        const PlayerFacts::Track& t = facts.track;
        s.trackId = mprisTrackId(t.identity);
        s.title = t.title.empty() ? t.fileName : t.title;
        if (!t.artist.empty()) s.artists.push_back(t.artist);
        s.lengthUs = microseconds(t.durationSec);
        s.positionUs = microseconds(facts.heardSec);
        // Capped only when the length is known: 180.2 s heard of a 180 s track gives 180000000.
        if (s.lengthUs > 0 && s.positionUs > s.lengthUs) s.positionUs = s.lengthUs;
    }

    s.canPlay = facts.canStart && !facts.finished && facts.hasTrack;
    s.canPause = s.canPlay;
    s.canGoNext = facts.playing && facts.somethingFollows;
    return s;
}

std::string mprisTrackId(const std::string& identity) {
    // FNV-1a, 64 bits: fixed by its definition, unlike std::hash.
    std::uint64_t h = 14695981039346656037ull;
    // Unsigned, so bytes above 127 are not sign-extended into the hash's upper bits.
    for (const unsigned char c : identity) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Sixteen zero-padded digits and the terminator.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string("/org/quorvel/Quorvel/Track/t") + hex;
}

// Two states differing only in positionUs are unequal under == yet give an empty list here.
std::vector<std::string> changedPlayerProperties(const MprisState& before, const MprisState& after) {
    std::vector<std::string> names;
    if (before.playbackStatus != after.playbackStatus) names.emplace_back("PlaybackStatus");
    if (before.trackId != after.trackId || before.title != after.title || before.artists != after.artists ||
        before.lengthUs != after.lengthUs)
        names.emplace_back("Metadata");
    if (before.canPlay != after.canPlay) names.emplace_back("CanPlay");
    if (before.canPause != after.canPause) names.emplace_back("CanPause");
    if (before.canGoNext != after.canGoNext) names.emplace_back("CanGoNext");
    return names;
}

}  // namespace quorvel
