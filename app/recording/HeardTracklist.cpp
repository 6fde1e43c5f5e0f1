#include "recording/HeardTracklist.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

bool HeardTracklist::recordingFrameOf(double ringFrame, int64_t& frame) const {
    if (anchors.empty() || ringFrame < static_cast<double>(anchors.front().ringFrame)) return false;
    // The last anchor at or before the frame: anchors come in ring order.
    auto after = std::upper_bound(anchors.begin(), anchors.end(), ringFrame, [](double r, const RecordingAnchor& a) {
        return r < static_cast<double>(a.ringFrame);
    });
    const RecordingAnchor& a = *(after - 1);
    frame = a.recordingFrame + static_cast<int64_t>(std::llround(ringFrame - static_cast<double>(a.ringFrame)));
    // Past what was heard from this anchor on: a jump skipped the frame
    // (the ring's frames rendered while a skip was being served, played over
    // by the audio before it), and the listener heard what it led to where
    // the jump landed.
    if (after != anchors.end()) frame = std::min(frame, after->recordingFrame);
    return true;
}

bool HeardTracklist::follow(const PlaybackState& heard) {
    if (!heard.playerReady || heard.currentId.isEmpty() || anchors.empty()) return false;
    const std::string id = heard.currentId.toStdString();
    if (list.empty()) {
        list.push_back({id, 0});
        lastId = id;
        lastQueuePos = heard.queuePos;
        return true;
    }
    // A track again (a rebuilt player starts over at queue position 0) is
    // heard again.
    if (id == lastId && heard.queuePos == lastQueuePos) return false;
    lastId = id;
    lastQueuePos = heard.queuePos;

    // The player's frames heard since the transition began, back from the
    // ring frame heard now.
    const double ringFrame =
        static_cast<double>(heard.heardAtRead) - (heard.heardFrame - static_cast<double>(heard.legStartFrame));
    int64_t frame = 0;
    const bool begunInRecording = recordingFrameOf(ringFrame, frame) && frame > 0;
    if (!begunInRecording && list.size() == 1) {
        // The recording began inside this transition: it begins with this track.
        list.front() = {id, 0};
        return true;
    }
    list.push_back({id, std::max(frame, list.back().frame + 1)});
    return true;
}

}  // namespace quorvel
