// What the desktop is told about the mix: the status and capabilities for
// each state of the transport, the heard track's metadata, and track ids the
// bus accepts as object paths for any library id.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "desktop/MprisState.h"

using quorvel::MprisState;
using quorvel::PlayerFacts;

namespace {

// An object path as the D-Bus specification has it: "/" or "/"-separated
// non-empty elements of [A-Za-z0-9_], no trailing "/". A metadata reply with
// any other mpris:trackid is refused whole by the bus library.
bool isObjectPath(const std::string& p) {
    // The empty test comes first, so p[0] is read only when there is a first character.
    if (p.empty() || p[0] != '/') return false;
    if (p == "/") return true;
    if (p.back() == '/') return false;
    // True while the current element has no characters yet. The leading "/" has already opened
    // one, so "//a" fails at index 1, while "/a/b" clears the flag at each letter and passes.
    bool elementEmpty = true;
    for (size_t i = 1; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '/') {
            if (elementEmpty) return false;
            elementEmpty = true;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
            elementEmpty = false;
        } else {
            // Ranges are spelled out in ASCII, so a space, a dot, a hyphen or any byte of a UTF-8
            // character fails here whatever the locale.
            return false;
        }
    }
    return !elementEmpty;
}

// A startable player with a tagged track, neither playing nor begun; each test sets only the facts
// it is about.
PlayerFacts withTrack() {
    PlayerFacts f;
    f.hasTrack = true;
    f.track = {"/music/a.flac", "Velvet Circuit", "a.flac", "Ostrel Vane", 187.25};
    f.canStart = true;
    return f;
}

}  // namespace

TEST(MprisState, StatusAndCapabilitiesFollowTheTransport) {
    struct Case {
        const char* what;
        bool hasTrack, canStart, playing, begun, finished, follows;
        const char* status;
        bool canPlay, canGoNext;
    };
    // Two rows differing in one fact show which one decides. Skipping needs both playback and a
    // following track: "paused mid-mix" has the second without the first. "Playing" does not wait
    // for begun, and finished takes canPlay away although canStart still holds.
    const Case cases[] = {
        {"empty library", false, false, false, false, false, false, "Stopped", false, false},
        {"queued, never started", true, true, false, false, false, true, "Stopped", true, false},
        {"started, waiting for the first audio", true, true, true, false, false, true, "Playing", true, true},
        {"playing the last track", true, true, true, true, false, false, "Playing", true, false},
        {"paused mid-mix", true, true, false, true, false, true, "Paused", true, false},
        {"heard to its end", true, true, false, true, true, false, "Stopped", false, false},
        {"no player and none coming", true, false, false, false, false, true, "Stopped", false, false},
    };
    for (const Case& c : cases) {
        // The track's fields stay filled in even for the row without a track, so an empty trackId
        // there has to come from hasTrack alone.
        PlayerFacts f = withTrack();
        f.hasTrack = c.hasTrack;
        f.canStart = c.canStart;
        f.playing = c.playing;
        f.begun = c.begun;
        f.finished = c.finished;
        f.somethingFollows = c.follows;
        const MprisState s = quorvel::mprisStateOf(f);
        EXPECT_EQ(s.playbackStatus, c.status) << c.what;
        EXPECT_EQ(s.canPlay, c.canPlay) << c.what;
        EXPECT_EQ(s.canPause, c.canPlay) << c.what << ": pause is possible wherever play is";
        EXPECT_EQ(s.canGoNext, c.canGoNext) << c.what;
        EXPECT_EQ(s.trackId.empty(), !c.hasTrack) << c.what;
    }
}

TEST(MprisState, MetadataOfTheHeardTrack) {
    PlayerFacts f = withTrack();
    f.playing = f.begun = true;
    f.heardSec = 12.5;
    MprisState s = quorvel::mprisStateOf(f);
    EXPECT_EQ(s.title, "Velvet Circuit");
    EXPECT_EQ(s.artists, std::vector<std::string>{"Ostrel Vane"});
    // MPRIS counts in microseconds: 187.25 s times 1,000,000.
    EXPECT_EQ(s.lengthUs, 187250000);
    EXPECT_EQ(s.positionUs, 12500000);

    // Untagged: the file name stands in, no artist, an unknown length left out.
    f.track.title.clear();
    f.track.artist.clear();
    // A duration of zero stands for unknown and comes out as a lengthUs of 0.
    f.track.durationSec = 0.0;
    s = quorvel::mprisStateOf(f);
    EXPECT_EQ(s.title, "a.flac");
    EXPECT_TRUE(s.artists.empty());
    EXPECT_EQ(s.lengthUs, 0);

    // The heard position never passes the track's end.
    f = withTrack();
    // 200 s lies past the track's 187.25 s, so the position is held at the length. The facts were
    // built afresh above because the duration had been zeroed.
    f.heardSec = 200.0;
    EXPECT_EQ(quorvel::mprisStateOf(f).positionUs, 187250000);
}

TEST(MprisState, TrackIdsAreObjectPathsOfTheirOwnForAnyLibraryId) {
    // Besides characters a path may not hold, these cover an empty id, doubled and trailing
    // slashes, and a great length. The explicit count of 10 keeps the text after the embedded NUL,
    // which a plain literal would lose.
    const std::string ids[] = {"/home/dj/Music/Velvet Circuit (Extended Club Mix).flac",
                               "/音乐/玻璃港湾.mp3",
                               "placeholder-from-cloud.m4a",
                               "",
                               "/a//b/./c/",
                               std::string(5000, 'x'),
                               std::string("nul\0inside", 10)};
    std::set<std::string> seen;
    for (const std::string& id : ids) {
        const std::string path = quorvel::mprisTrackId(id);
        EXPECT_TRUE(isObjectPath(path)) << path;
        // rfind from position 0 can match only at the very start, so it gives 0 exactly when the
        // path begins with the prefix.
        EXPECT_NE(path.rfind("/org/mpris", 0), 0u) << path << ": the /org/mpris namespace is MPRIS's own";
        EXPECT_EQ(path, quorvel::mprisTrackId(id)) << "the same track, the same id";
        seen.insert(path);
    }
    // Ids a row of files in one folder differ in one character only.
    for (int i = 0; i < 1000; ++i) seen.insert(quorvel::mprisTrackId("/music/track" + std::to_string(i) + ".flac"));
    // A set drops duplicates, so 7 listed ids and 1000 numbered ones must leave 1007 paths; one
    // collision makes it fewer.
    EXPECT_EQ(seen.size(), std::size(ids) + 1000) << "two tracks share an id";
}

TEST(MprisState, OnlyWhatTheListenerNoticesIsAnnounced) {
    PlayerFacts f = withTrack();
    f.playing = f.begun = f.somethingFollows = true;
    // Every comparison below is against this snapshot, not against the step before.
    const MprisState playing = quorvel::mprisStateOf(f);

    f.heardSec = 30.0;
    EXPECT_TRUE(quorvel::changedPlayerProperties(playing, quorvel::mprisStateOf(f)).empty())
        << "the position moves all the time and is never announced";

    f.track.artist = "Kessa Lumen";
    EXPECT_EQ(quorvel::changedPlayerProperties(playing, quorvel::mprisStateOf(f)),
              std::vector<std::string>{"Metadata"});

    f = withTrack();
    // withTrack also restores the first artist, so Metadata is not listed again. CanPlay and
    // CanPause hold while paused and stay out as well.
    f.begun = f.somethingFollows = true;  // paused: no skip then
    EXPECT_EQ(quorvel::changedPlayerProperties(playing, quorvel::mprisStateOf(f)),
              (std::vector<std::string>{"PlaybackStatus", "CanGoNext"}));

    // With no track and nothing to start, both play and pause go too. Vectors compare element by
    // element, so the order of the names counts.
    f.hasTrack = false;
    f.canStart = false;
    EXPECT_EQ(quorvel::changedPlayerProperties(playing, quorvel::mprisStateOf(f)),
              (std::vector<std::string>{"PlaybackStatus", "Metadata", "CanPlay", "CanPause", "CanGoNext"}));
}
