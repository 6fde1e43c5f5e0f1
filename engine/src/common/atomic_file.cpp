/*
 * Reads whole files with a size limit, and replaces files so that the old content stays until the
 * new is complete. A replacement writes and flushes a temporary file, renames it over the real
 * name and then flushes the folder, and that order is what makes it survive a crash. Reading opens
 * the file first and checks the open descriptor.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelvo {

namespace {

// `write` may take only part of the text, so the loop carries on from where it stopped. A call
// interrupted by a signal is repeated.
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

// The data must be on disk before the rename makes it the real file: a crash
// between the two would otherwise leave an empty file under the real name.
bool write_durably(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = write_all(fd, text) && ::fsync(fd) == 0;
    // Closed even when writing failed, so the descriptor does not leak. An error reported by
    // `close` also counts as a failed write.
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

// The rename is a change to the folder, so the folder needs a flush of its own. Errors are ignored
// because the new file is already in place. "a/b" gives "a", "/b" gives "/" and "b" gives ".".
void sync_parent_folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

namespace {

// Closes the descriptor on each way out of the reader. Copying is disabled because two owners
// would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

FileRead refused(std::string& error, const std::string& why) {
    error = why;
    return FileRead::Refused;
}

FileRead refused_as_too_large(std::string& error) {
    return refused(error, "larger than " + std::to_string(kMaxReadFileBytes >> 20) + " MiB");
}

}  // namespace

FileRead read_whole_file(const std::string& path, std::string& text, std::string& error) {
    // Non-blocking, so that opening a pipe with no writer cannot hang; the
    // type check below refuses it before any read.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) {
        if (errno == ENOENT) return FileRead::Missing;
        return refused(error, std::strerror(errno));
    }
    struct stat st {};
    // Asks the open descriptor rather than the path, so the file checked is the one that is read.
    if (::fstat(file.get(), &st) != 0) return refused(error, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refused(error, "not a regular file");
    if (static_cast<unsigned long long>(st.st_size) > kMaxReadFileBytes) return refused_as_too_large(error);

    // The size is checked again while reading: a file may grow meanwhile.
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size));
    char block[65536];
    while (true) {
        const ssize_t n = ::read(file.get(), block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refused(error, std::strerror(errno));
        if (n == 0) break;
        if (bytes.size() + static_cast<size_t>(n) > kMaxReadFileBytes) return refused_as_too_large(error);
        bytes.append(block, static_cast<size_t>(n));
    }
    // Appended only after the last block, so a refused read leaves the caller's text as it was.
    text += bytes;
    return FileRead::Read;
}

bool replace_file_atomically(const std::string& path, const std::string& text) {
    // The temporary file sits in the same folder because a rename cannot cross file systems.
    const std::string temporary = path + ".tmp";
    if (!write_durably(temporary, text)) {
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

}  // namespace kelvo
