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

}  // namespace kelvo_tools
