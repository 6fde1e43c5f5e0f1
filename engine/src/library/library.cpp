#include "kelvo/library.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace kelvo {

namespace {

bool read_whole_file(const std::string& path, std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char block[8192];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
    std::fclose(f);
    return true;
}

bool write_all(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// The data must be on disk before the rename makes it the library: a crash
// between the two would otherwise leave an empty file under the real name.
bool write_durably(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = write_all(fd, text) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

void sync_parent_folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool LocalLibrary::load(const std::string& path) {
    std::string text;
    if (!read_whole_file(path, text)) {
        entries.clear();
        return true;
    }
    Json root;
    std::string error;
    if (!json_parse(text, root, error) || !root.is_array()) return false;

    std::vector<TrackFeatures> kept;
    kept.reserve(root.items.size());
    for (const Json& element : root.items) {
        TrackFeatures record;
        if (TrackFeatures::from_json(element, record)) kept.push_back(std::move(record));
    }
    entries = std::move(kept);
    return true;
}

std::string LocalLibrary::serialise() const {
    Json root = Json::make_array();
    root.items.reserve(entries.size());
    for (const auto& record : entries) root.items.push_back(record.to_json());
    std::string text = root.dump(2);
    text += '\n';
    return text;
}

bool LocalLibrary::save(const std::string& path) const {
    const std::string temporary = path + ".tmp";
    if (!write_durably(temporary, serialise())) {
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    sync_parent_folder(path);
    return true;
}

void LocalLibrary::add_or_update(const TrackFeatures& record) {
    TrackFeatures* existing = find_mut(record.path);
    if (existing == nullptr) {
        entries.push_back(record);
        return;
    }
    TrackFeatures updated = record;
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
