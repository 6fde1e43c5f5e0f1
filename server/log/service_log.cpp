/*
 * Writes the service's events as UTC-stamped lines to one stream, chosen by open and shared by its
 * callers under a mutex; until an open succeeds, lines go to standard error.
 */
#include "log/service_log.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace quorvel::sync {

ServiceLog::~ServiceLog() {
    if (ownsFile && file != nullptr) std::fclose(file);
}

bool ServiceLog::open(const std::string& path, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex);
    if (path.empty()) {
        file = stderr;
        return true;
    }
    std::FILE* opened = std::fopen(path.c_str(), "a");
    if (opened == nullptr) {
        error = "cannot open the log file " + path + ": " + std::strerror(errno);
        return false;
    }
    file = opened;
    ownsFile = true;
    return true;
}

void ServiceLog::write(const std::string& line) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::lock_guard<std::mutex> lock(mutex);
    std::FILE* out = file != nullptr ? file : stderr;
    std::fprintf(out, "%s %s\n", stamp, line.c_str());
    // Flushing after each line moves it out of the process's buffer, so a crash right afterwards
    // does not lose it.
    std::fflush(out);
}

}  // namespace quorvel::sync
