#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace quorvel::sync {

// The service's log: one time-stamped line per event, to a file or to
// standard error. Callers never pass tokens, passwords or hashes; the only
// secret that may appear is an e-mailed code when no mail server is set up,
// because then the log is how a self-hosting user receives it.
class ServiceLog {
public:
    ServiceLog() = default;
    ~ServiceLog();
    ServiceLog(const ServiceLog&) = delete;
    ServiceLog& operator=(const ServiceLog&) = delete;

    // Empty path: standard error. False with a message when the file cannot be opened.
    bool open(const std::string& path, std::string& error);
    void write(const std::string& line);

private:
    std::mutex mutex;
    std::FILE* file = nullptr;
    bool ownsFile = false;
};

}  // namespace quorvel::sync
