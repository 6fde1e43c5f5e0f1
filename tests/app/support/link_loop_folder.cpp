/*
 * Builds a folder tree full of symbolic links that lead back into it, and records the real path of
 * each audio file as it is made. A walk's result can then be compared with that set. The tree is
 * shared by the whole test program and removed when its static owner is destroyed.
 */
#include "app/support/link_loop_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace quorvel::test {

namespace {
constexpr int kEmptyFiles = 100000;

// The target is stored as plain text and resolved from the folder that holds the link, not from
// the working directory.
void link(const char* target, const juce::File& at) {
    at.getParentDirectory().createDirectory();
    ::symlink(target, at.getFullPathName().toRawUTF8());
}
}  // namespace

std::string realPathOf(const juce::File& file) {
    char buffer[PATH_MAX];
    return ::realpath(file.getFullPathName().toRawUTF8(), buffer) != nullptr ? std::string(buffer) : std::string();
}

LinkLoopFolder& LinkLoopFolder::shared() {
    // The constructor is private, so make_unique could not call it.
    static const std::unique_ptr<LinkLoopFolder> folder(new LinkLoopFolder());
    return *folder;
}

LinkLoopFolder::LinkLoopFolder()
    : base(juce::File::getSpecialLocation(juce::File::tempDirectory)
               .getChildFile("quorvel_loop_" + juce::Uuid().toString())) {
    const juce::File many = root().getChildFile("many");
    many.createDirectory();
    // open/close: the cheapest way to make an empty file.
    const std::string folder = many.getFullPathName().toStdString();
    // Resolved once for the folder and joined to each name, which spares a hundred thousand
    // realpath calls. The names themselves are not links, so the result is the same.
    const std::string real = realPathOf(many);
    char name[32];
    for (int i = 0; i < kEmptyFiles; ++i) {
        std::snprintf(name, sizeof name, "/t%06d.mp3", i);
        const int fd = ::open((folder + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd >= 0) ::close(fd);
        files.insert(real + name);
    }

    addAudioFile("album/1 one.wav");
    // From album/deep/er, three steps up lead through deep and album to the root.
    link("../../..", root().getChildFile("album/deep/er/up"));
    link("/", root().getChildFile("disk"));
    link("album", root().getChildFile("also album"));
    link("..", root().getChildFile("above"));
    base.getChildFile("beside/far.mp3").create();
    files.insert(realPathOf(base.getChildFile("beside/far.mp3")));
    link("../beside", root().getChildFile("out"));
}

// Removing follows no link (remove_all never does), and costs no more than a
// look at each entry's type.
LinkLoopFolder::~LinkLoopFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(base.getFullPathName().toStdString(), ignored);
}

void LinkLoopFolder::addAudioFile(const juce::String& relativePath) {
    const juce::File file = root().getChildFile(relativePath);
    file.create();
    // The file must exist by now: realPathOf gives an empty string for a missing one.
    files.insert(realPathOf(file));
}

}  // namespace quorvel::test
