#include "features_file.h"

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
    if (!library.load(path, why)) {
        error = path + ": not a features file (" + why + ")";
        return false;
    }
    records = std::move(library.entries);
    return true;
}

}  // namespace kelvo_tools
