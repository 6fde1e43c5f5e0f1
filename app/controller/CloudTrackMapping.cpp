/*
 * Converts tracks between the catalogue's form and the cloud's, singly or as lists that keep their
 * order. The round trip loses what the cloud format lacks, so a fetched track comes back with
 * defaults there, and the merge fills them from the local track it matches.
 */
#include "controller/CloudTrackMapping.h"

namespace quorvel {

namespace {

// The analysis version a measured record from the cloud is given: the cloud
// format carries none.
constexpr int kCloudAnalyserVersion = 2;

}  // namespace

CloudTrack toCloudTrack(const TrackMeta& t) {
    CloudTrack c;
    c.fileName = t.fileName;
    c.title = t.title;
    c.artist = t.artist;
    c.duration = t.duration;
    c.measured = t.measured;
    c.bpm = t.bpm;
    c.firstBeat = t.firstBeat;
    c.camelot = t.camelot;
    c.loudDb = t.loudDb;
    c.mixIn = t.mixIn;
    c.mixOut = t.mixOut;
    const kelvo::Calibration& k = t.features.calibration;
    // Filled by position, so the order here must follow CloudCalibration's; trackFromCloud does
    // the reverse.
    c.calibration = {k.manual, k.first_beat_offset_s, k.bpm_scale, k.nudge_ms, k.downbeat_beat};
    return c;
}

std::vector<CloudTrack> toCloudTracks(const std::vector<TrackMeta>& tracks) {
    std::vector<CloudTrack> out;
    out.reserve(tracks.size());
    for (const TrackMeta& t : tracks) out.push_back(toCloudTrack(t));
    return out;
}

TrackMeta trackFromCloud(const CloudTrack& c) {
    TrackMeta t;
    t.fileName = c.fileName;
    t.title = c.title;
    t.artist = c.artist;
    t.camelot = c.camelot;
    t.duration = c.duration;
    t.bpm = c.bpm;
    t.firstBeat = c.firstBeat;
    t.loudDb = c.loudDb;
    t.mixIn = c.mixIn;
    t.mixOut = c.mixOut;
    t.measured = c.measured;
    // With `id` left empty, identity() falls back to the file name.
    t.missing = true;

    // The record must repeat the display fields: when the merge updates a track,
    // takeSummaryFromFeatures() copies them back from here, and a value set only above would be
    // lost.
    kelvo::TrackFeatures& f = t.features;
    f.path = t.fileName;
    f.title = t.title;
    f.artist = t.artist;
    f.duration_s = t.duration;
    f.bpm = t.bpm;
    f.first_beat_s = t.firstBeat;
    f.camelot = t.camelot;
    f.loudness_db = t.loudDb;
    f.mix_in_beat = t.mixIn;
    f.mix_out_beat = t.mixOut;
    f.has_bpm = t.measured;
    // The merge keeps the higher version for a measured record: a local 3 stays 3, a local 1
    // becomes 2.
    f.analyser_version = t.measured ? kCloudAnalyserVersion : 0;
    f.source = "local";
    const CloudCalibration& k = c.calibration;
    f.calibration = {k.manual, k.firstBeatOffsetSec, k.bpmScale, k.nudgeMs, k.downbeatBeat};
    return t;
}

std::vector<TrackMeta> tracksFromCloud(const std::vector<CloudTrack>& cloud) {
    std::vector<TrackMeta> out;
    out.reserve(cloud.size());
    for (const CloudTrack& c : cloud) out.push_back(trackFromCloud(c));
    return out;
}

}  // namespace quorvel
