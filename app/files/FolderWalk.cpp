#include "files/FolderWalk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

using Visitor = std::function<WalkStep(const juce::File&, bool)>;
// A folder is known by its device and inode, whatever path reached it.
using FolderId = std::pair<dev_t, ino_t>;

// The kernel's views of processes, devices and drivers look like folders but
// hold no user files; /proc alone leads back to "/" from every process.
bool isSystemView(const std::string& realPath) {
    for (const char* view : {"/proc", "/sys", "/dev"}) {
        const size_t n = std::strlen(view);
        if (realPath.compare(0, n, view) == 0 && (realPath.size() == n || realPath[n] == '/')) return true;
    }
    return false;
}

std::string realPathOf(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

std::string join(const std::string& folder, const char* name) {
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string parentOf(const std::string& realPath) {
    const size_t slash = realPath.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : realPath.substr(0, slash);
}

class Walk {
public:
    explicit Walk(const Visitor& visit_) : visit(visit_) {}

    // The root and everything above it count as walked: a link to any of
    // them would only lead back to where the walk already is, or wider.
    void startAt(const std::string& rootReal) {
        for (std::string p = rootReal;; p = parentOf(p)) {
            struct stat st {};
            if (::stat(p.c_str(), &st) == 0) walked.insert({st.st_dev, st.st_ino});
            if (p == "/") break;
        }
    }

    // `path` as reached, `real` with every link resolved. False when stopped.
    bool contents(const std::string& path, const std::string& real) {
        std::vector<std::pair<std::string, unsigned char>> entries;
        if (DIR* dir = ::opendir(path.c_str())) {
            // Read before walking on, so only one folder is open at a time
            // however deep the tree goes.
            while (const dirent* e = ::readdir(dir))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    entries.emplace_back(e->d_name, e->d_type);
            ::closedir(dir);
        }
        for (const auto& [name, type] : entries) {
            const std::string childPath = join(path, name.c_str());
            unsigned char kind = type;
            if (kind == DT_UNKNOWN) {
                struct stat st {};
                if (::lstat(childPath.c_str(), &st) != 0) continue;
                kind = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : 0;
            }
            if (kind == DT_REG) {
                if (visit(fileAt(childPath), false) == WalkStep::stop) return false;
                continue;
            }
            if (kind != DT_DIR && kind != DT_LNK) continue;
            struct stat target {};
            if (::stat(childPath.c_str(), &target) != 0) continue;  // a dangling link
            if (S_ISREG(target.st_mode)) {
                if (visit(fileAt(childPath), false) == WalkStep::stop) return false;
                continue;
            }
            if (!S_ISDIR(target.st_mode)) continue;
            const std::string childReal = kind == DT_LNK ? realPathOf(childPath) : join(real, name.c_str());
            if (childReal.empty() || isSystemView(childReal)) continue;
            if (!walked.insert({target.st_dev, target.st_ino}).second) continue;
            const WalkStep step = visit(fileAt(childPath), true);
            if (step == WalkStep::stop) return false;
            if (step == WalkStep::next && !contents(childPath, childReal)) return false;
        }
        return true;
    }

private:
    static juce::File fileAt(const std::string& path) { return juce::File(juce::String::fromUTF8(path.c_str())); }

    const Visitor& visit;
    std::set<FolderId> walked;
};

}  // namespace

bool walkFolder(const juce::File& root, const Visitor& visit) {
    const std::string path = root.getFullPathName().toStdString();
    const std::string real = realPathOf(path);
    if (real.empty() || isSystemView(real) || !root.isDirectory()) return true;
    Walk walk(visit);
    walk.startAt(real);
    return walk.contents(path, real);
}

}  // namespace quorvel
