/*
 * Keeps track records in a vector and moves them to and from a JSON array on disk. Loading builds
 * a separate list and puts it in place only once the whole file has parsed, so a failed load
 * leaves the records in memory as they were. Lookups scan by path and return pointers into the
 * vector, so adding a record or loading can leave earlier pointers dangling.
 */
#include "kelvo/library.h"

#include "common/atomic_file.h"

namespace kelvo {

bool LocalLibrary::load(const std::string& path, std::string& error, std::string& warning) {
    warning.clear();
    std::string text;
    switch (read_whole_file(path, text, error)) {
        // A missing file is an empty library and not a failure, so records already in memory are
        // dropped.
        case FileRead::Missing: entries.clear(); return true;
        case FileRead::Refused: return false;
        case FileRead::Read: break;
    }
    Json root;
    std::string kept_controls;
    if (!json_parse_keeping_raw_controls(text, root, error, kept_controls)) return false;
    if (!root.is_array()) {
        error = "not a JSON array";
        return false;
    }

    std::vector<TrackFeatures> kept;
    kept.reserve(root.items.size());
    for (const Json& element : root.items) {
        TrackFeatures record;
        // An element that is no object or has no path is skipped without failing the load. Two
        // elements with the same path are both kept, and find() then returns the earlier one.
        if (TrackFeatures::from_json(element, record)) kept.push_back(std::move(record));
    }
    entries = std::move(kept);
    // The warning is handed over only when the load succeeds; on a failure the caller gets just
    // the error.
    warning = std::move(kept_controls);
    return true;
}

bool LocalLibrary::load(const std::string& path, std::string& error) {
    std::string warning;
    return load(path, error, warning);
}

bool LocalLibrary::load(const std::string& path) {
    std::string error;
    return load(path, error);
}

std::string LocalLibrary::serialise() const {
    Json root = Json::make_array();
    root.items.reserve(entries.size());
    for (const auto& record : entries) root.items.push_back(record.to_json());
    std::string text = root.dump(2);
    text += '\n';
    return text;
}

bool LocalLibrary::save(const std::string& path) const { return replace_file_atomically(path, serialise()); }

void LocalLibrary::add_or_update(const TrackFeatures& record) {
    TrackFeatures* existing = find_mut(record.path);
    if (existing == nullptr) {
        entries.push_back(record);
        return;
    }
    TrackFeatures updated = record;
    // A manual calibration is relative to the tempo and first beat it was made on, so those values
    // and the mix points outlive a new analysis. Replacing bpm alone would apply the old scale and
    // offset to a different grid. Loudness, key and segments still come from the new record.
    if (existing->calibration.manual) {
        updated.bpm = existing->bpm;
        updated.bpm_confidence = existing->bpm_confidence;
        updated.first_beat_s = existing->first_beat_s;
        updated.calibration = existing->calibration;
        updated.mix_in_beat = existing->mix_in_beat;
        updated.mix_out_beat = existing->mix_out_beat;
    }
    *existing = std::move(updated);
}

const TrackFeatures* LocalLibrary::find(const std::string& path) const {
    for (const auto& record : entries)
        if (record.path == path) return &record;
    return nullptr;
}

TrackFeatures* LocalLibrary::find_mut(const std::string& path) {
    // Casting const away is sound here because this method is not const, so the entries may be
    // changed through it.
    return const_cast<TrackFeatures*>(static_cast<const LocalLibrary&>(*this).find(path));
}

std::vector<const TrackFeatures*> LocalLibrary::all() const {
    std::vector<const TrackFeatures*> out;
    out.reserve(entries.size());
    for (const auto& record : entries) out.push_back(&record);
    return out;
}

std::vector<const TrackFeatures*> LocalLibrary::unmeasured() const {
    std::vector<const TrackFeatures*> out;
    for (const auto& record : entries)
        if (!record.measured()) out.push_back(&record);
    return out;
}

std::vector<const TrackFeatures*> LocalLibrary::needs_remeasure() const { return unmeasured(); }

}  // namespace kelvo
