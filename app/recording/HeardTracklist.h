#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "playback/PlaybackState.h"

namespace quorvel {

// Ring frame `ringFrame` (counted as RingBuffer::readTotal counts) was heard
// at frame `recordingFrame` of the recording, and the frames after it one by
// one after it, until the next anchor (an underrun's silence or a jump in
// the mix moves the two apart).
struct RecordingAnchor {
    uint64_t ringFrame = 0;
    int64_t recordingFrame = 0;
};

// Which tracks a recording holds and where each began to be heard: the
// first at the recording's start, every later one where its transition
// began (the window's first frame, which the player's state gives as the
// leg start of the track after it), mapped from the player's frames through
// the ring's frames to the recording's.
//
// Threads: one (the message thread).
class HeardTracklist {
public:
    struct Entry {
        std::string id;
        int64_t frame = 0;  // of the recording
    };

    // In the order they were made.
    void anchor(const RecordingAnchor& a) { anchors.push_back(a); }
    // Where a ring frame was heard in the recording; false when it was heard
    // before the recording began (or nothing was recorded yet). A frame a
    // jump passed over counts as heard where the jump landed.
    bool recordingFrameOf(double ringFrame, int64_t& frame) const;

    // One look at what is heard. True when the list changed: a track came
    // in, or the recording turned out to begin with it, after its
    // transition began.
    bool follow(const PlaybackState& heard);
    const std::vector<Entry>& entries() const { return list; }

private:
    std::vector<RecordingAnchor> anchors;
    std::vector<Entry> list;
    std::string lastId;
    int lastQueuePos = -1;
};

}  // namespace quorvel
