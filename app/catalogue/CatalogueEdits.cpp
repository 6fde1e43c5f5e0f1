// Removing a track from the library: the library file and memory change
// together, so the next start finds the library the user left.
#include <set>

#include "catalogue/Catalogue.h"

namespace quorvel {

bool Catalogue::removeTrack(int row, juce::String& error) {
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) {
        error = "no track at row " + juce::String(row);
        return false;
    }
    std::vector<TrackMeta> edited = rows;
    const std::string removedPath = edited[static_cast<size_t>(row)].features.path;
    edited.erase(edited.begin() + row);
    return commit(std::move(edited), removedPath, error);
}

bool Catalogue::commit(std::vector<TrackMeta> edited, const std::string& removedPath, juce::String& error) {
    // Records the catalogue does not show (none after a load, but nothing
    // is dropped unasked) keep their place after the catalogue's.
    kelvo::LocalLibrary updated;
    std::set<std::string> placed;
    for (const TrackMeta& t : edited)
        if (const kelvo::TrackFeatures* r = records.find(t.features.path);
            r != nullptr && placed.insert(r->path).second)
            updated.entries.push_back(*r);
    for (const kelvo::TrackFeatures& r : records.entries)
        if (r.path != removedPath && placed.insert(r.path).second) updated.entries.push_back(r);
    if (!writeLibraryFile(updated, error)) return false;
    const auto held = lock();
    records = std::move(updated);
    rows = std::move(edited);
    return true;
}

}  // namespace quorvel
