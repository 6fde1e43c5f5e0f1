// The engine's persistent list of features records, one per track path.
// File: one JSON array of records, two-space indented, ending in a line feed.
#pragma once

#include <string>
#include <vector>

#include "kelvo/track_features.h"

namespace kelvo {

class LocalLibrary {
public:
    std::vector<TrackFeatures> entries;

    // A missing file is an empty library (true); a malformed one, or one
    // that is not a regular file of a sane size, returns false with the
    // reason in `error` and keeps the records in memory. Unescaped control
    // characters in its strings do not make a file malformed: a user's
    // library must stay readable, so they are kept, `warning` says so (empty
    // otherwise) and the next save writes them escaped.
    bool load(const std::string& path, std::string& error, std::string& warning);
    bool load(const std::string& path, std::string& error);
    bool load(const std::string& path);
    // Writes a temporary file beside `path` and renames it over the old one,
    // so a failed write never leaves a truncated library behind.
    bool save(const std::string& path) const;

    // Inserts, or replaces the first record with the same path in place,
    // keeping a manually calibrated grid and its mix points.
    void add_or_update(const TrackFeatures& record);

    const TrackFeatures* find(const std::string& path) const;
    TrackFeatures* find_mut(const std::string& path);
    std::vector<const TrackFeatures*> all() const;
    // Records that are not measured (both lists are the same).
    std::vector<const TrackFeatures*> needs_remeasure() const;
    std::vector<const TrackFeatures*> unmeasured() const;

    // The file's text for the current entries.
    std::string serialise() const;
};

}  // namespace kelvo
