// Removing and reordering the queue. The library file keeps the queue's
// order, so the next start finds the queue as the user left it.
#include <algorithm>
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

bool Catalogue::moveTrack(int from, int to, juce::String& error) {
    const int count = static_cast<int>(rows.size());
    if (from < 0 || from >= count || to < 0 || to >= count) {
        error = "cannot move row " + juce::String(from) + " to row " + juce::String(to);
        return false;
    }
    if (from == to) return true;
    std::vector<TrackMeta> edited = rows;
    if (from < to)
        std::rotate(edited.begin() + from, edited.begin() + from + 1, edited.begin() + to + 1);
    else
        std::rotate(edited.begin() + to, edited.begin() + from, edited.begin() + from + 1);
    return commit(std::move(edited), {}, error);
}

bool Catalogue::commit(std::vector<TrackMeta> edited, const std::string& removedPath, juce::String& error) {
    // Records the catalogue does not show (none after a load, but nothing
    // is dropped unasked) keep their place after the queue's.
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
