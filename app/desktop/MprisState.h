#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// What the desktop is told about the player (the MPRIS player interface's
// properties), made from plain facts about the mix so that it can be judged
// without a bus, a window or a device. No threads of its own: a value.

// The facts, as the window would show them.
struct PlayerFacts {
    // The track the listener hears now, or before the start the one a start
    // begins with (the now-playing deck's); none when the library is empty.
    struct Track {
        std::string identity;  // the library's id of the track (TrackMeta::identity)
        std::string title;     // empty: the file name stands in
        std::string fileName;
        std::string artist;    // empty: unknown
        double durationSec = 0.0;
    };
    bool hasTrack = false;
    Track track;
    bool playing = false;       // the transport plays (or waits, silent, for the first audio)
    bool begun = false;         // some of the mix has been heard
    bool finished = false;      // the mix was heard to its end
    bool canStart = false;      // the window's play would start something
    bool somethingFollows = false;  // a track is queued (or picked) after the one heard
    double heardSec = 0.0;      // into the track heard
};

struct MprisState {
    std::string playbackStatus = "Stopped";  // "Playing", "Paused" or "Stopped"
    // Metadata; trackId empty when there is no track (the metadata is empty then).
    std::string trackId;
    std::string title;
    std::vector<std::string> artists;
    std::int64_t lengthUs = 0;  // 0: unknown, left out
    std::int64_t positionUs = 0;
    bool canPlay = false;
    bool canPause = false;
    bool canGoNext = false;

    bool operator==(const MprisState& o) const;
    bool operator!=(const MprisState& o) const { return !(*this == o); }
};

// What the listener's player is, told to the desktop:
// - Playing while the transport plays; Paused once some of the mix was
//   heard and it was paused (a start goes on from there); Stopped before the
//   first start and after the end of the mix.
// - Play and pause are possible while there is a mix a start would play;
//   next only while playing and something follows, as the window's skip is
//   ignored otherwise.
MprisState mprisStateOf(const PlayerFacts& facts);

// A D-Bus object path naming the track of that library id, the same for the
// same id in every run, under the application's own path (ids are paths and
// may hold any character, so they are hashed, not spelled).
std::string mprisTrackId(const std::string& identity);

// The player interface's properties whose values differ between the two,
// by their MPRIS names, those the desktop is to be told of (Position, which
// moves all the time, is read when asked and never announced).
std::vector<std::string> changedPlayerProperties(const MprisState& before, const MprisState& after);

}  // namespace quorvel
