/*
 * Loads features records through the application's library loader and matches an audio file to its
 * record. Failures come back as text that starts with the path.
 */
#include "features_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "kelvo/library.h"

namespace kelvo_tools {

bool load_features_file(const std::string& path, std::vector<kelvo::TrackFeatures>& records, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        error = path + ": no such file";
        return false;
    }
    kelvo::LocalLibrary library;
    std::string why;
    std::string warning;
    if (!library.load(path, why, warning)) {
        error = path + ": not a features file (" + why + ")";
        return false;
    }
    if (!warning.empty()) std::fprintf(stderr, "%s: %s; read as they are\n", path.c_str(), warning.c_str());
    records = std::move(library.entries);
    return true;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const kelvo::TrackFeatures* record_for(const std::vector<kelvo::TrackFeatures>& records, const std::string& file) {
    // Two passes let an exact path later in the list win over an equal file name earlier on. The
    // pointer returned points into `records`, so it lasts only while that vector is left
    // unchanged.
    for (const auto& r : records)
        if (r.path == file) return &r;
    for (const auto& r : records)
        if (base_name(r.path) == base_name(file)) return &r;
    return nullptr;
}

}  // namespace kelvo_tools
