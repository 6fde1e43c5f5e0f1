// A fetched library merged into the catalogue by file name.
#include <algorithm>

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueRecords.h"
#include "catalogue/PlainFileName.h"

namespace quorvel {

namespace {

// A local track takes the cloud's fields but keeps its file, its length as
// decoded here, and what the cloud format does not carry: the sections, the
// energy, the confidences and the low-end levels of its own analysis. An
// unmeasured cloud record (a machine that never analysed the file) takes
// nothing of a measured local analysis but the names and the calibration.
void takeCloudTrack(TrackMeta& local, const TrackMeta& cloud) {
    const TrackMeta before = local;
    const kelvo::TrackFeatures& mine = before.features;
    if (cloud.measured || !before.measured) {
        local = cloud;
        kelvo::TrackFeatures& f = local.features;
        f.segments = mine.segments;
        f.energy = mine.energy;
        f.bpm_confidence = mine.bpm_confidence;
        f.key_confidence = mine.key_confidence;
        f.low_in = mine.low_in;
        f.low_out = mine.low_out;
        f.analyser_version =
            cloud.measured ? std::max(mine.analyser_version, f.analyser_version) : mine.analyser_version;
        // The length of the file here, as decoded, beats a length from elsewhere.
        if (mine.duration_s > 0.0) f.duration_s = mine.duration_s;
    } else {
        local.features.title = cloud.features.title;
        local.features.artist = cloud.features.artist;
        local.features.calibration = cloud.features.calibration;
    }
    local.id = before.id;
    local.missing = before.missing;
    local.features.path = before.id.empty() ? cloud.features.path : before.id;
    local.features.source = mine.source;
    local.takeSummaryFromFeatures();
    local.duration = local.features.duration_s > 0.0 ? local.features.duration_s : before.duration;
}

}  // namespace

Catalogue::MergeCounts Catalogue::mergeSyncedTracks(const std::vector<TrackMeta>& cloud) {
    MergeCounts counts;
    const auto held = lock();
    for (const TrackMeta& c : cloud) {
        // A cloud name is only ever compared with the names of imported
        // files; a path or an odd name never reaches the catalogue.
        if (!isPlainFileName(c.fileName)) {
            ++counts.refused;
            continue;
        }
        auto t = std::find_if(rows.begin(), rows.end(), [&](const TrackMeta& e) { return e.fileName == c.fileName; });
        if (t != rows.end()) {
            takeCloudTrack(*t, c);
            storeInLibrary(records, *t);
            ++counts.updated;
            continue;
        }
        TrackMeta placeholder = c;
        placeholder.id.clear();
        placeholder.missing = true;
        placeholder.features.path = c.fileName;
        storeInLibrary(records, placeholder);
        rows.push_back(std::move(placeholder));
        ++counts.added;
    }
    return counts;
}

}  // namespace quorvel
