// Whatever lies under the library file's name, a start and a normal quit of
// the controller (which saves the library) lose none of it, and the user is
// told where it went.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "app/controller/open_window.h"
#include "app/support/audio_fixtures.h"
#include "app/support/unprivileged.h"
#include "controller/MainComponent.h"
#include "shell/SettingsFile.h"
#include "ui/theme/Zh.h"

namespace qt = quorvel::test;

using quorvel::zh;

namespace {

// What lies at a path, in a form that compares byte for byte: the kind, the
// permission bits, a file's bytes, a folder's entries.
std::string fingerprint(const juce::File& f) {
    // lstat reports a symbolic link itself rather than its target, and a path with nothing there
    // gives "nothing" instead of an error.
    struct stat info {};
    if (::lstat(f.getFullPathName().toRawUTF8(), &info) != 0) return "nothing";
    // The mode is printed in decimal, so 0644 appears as 420 and a file stripped of its
    // permissions as 0.
    const std::string mode = std::to_string(info.st_mode & 07777);
    if (S_ISDIR(info.st_mode)) {
        std::string text = "folder " + mode + ":";
        // The search lists one level; the recursion goes into subfolders, so a change deep inside
        // a folder still changes the text.
        for (const juce::File& child : f.findChildFiles(juce::File::findFilesAndDirectories, false))
            text += child.getFileName().toStdString() + "=" + fingerprint(child) + ";";
        return text;
    }
    juce::MemoryBlock bytes;
    // A regular file whose bytes cannot be loaded still shows its mode, which tells whether the
    // permissions were kept when it was moved.
    if (!S_ISREG(info.st_mode) || !f.loadFileAsData(bytes)) return "unreadable " + mode;
    return "file " + mode + ":" + bytes.toString().toStdString();
}

bool writeText(const juce::File& f, const std::string& text) {
    return qt::writeBytes(f, juce::MemoryBlock(text.data(), text.size()));
}

// Goes through the library's own serialiser, so the text is what a real save would hold; half of
// it serves as a truncated file.
std::string libraryText(int records) {
    kelvo::LocalLibrary library;
    for (int i = 0; i < records; ++i) {
        kelvo::TrackFeatures r;
        r.path = "/music/track" + std::to_string(i) + ".wav";
        r.title = "Track " + std::to_string(i);
        r.has_bpm = true;
        r.bpm = 120.0 + i;
        library.entries.push_back(r);
    }
    return library.serialise();
}

class LibraryFileAtStart : public ::testing::Test {
protected:
    // A home folder of its own for each case, with its own settings file.
    void useHome(const juce::String& name) {
        // An ASSERT in a helper leaves the helper, not the test that called it.
        const juce::File home = scratch.file(name);
        ASSERT_TRUE(home.createDirectory());
        // HOME has to change before the settings options and the library path are asked for, so
        // that both land in this case's folder.
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        properties = std::make_unique<juce::ApplicationProperties>();
        properties->setStorageParameters(quorvel::settingsFileOptions());
        ASSERT_TRUE(library().getParentDirectory().createDirectory());
    }

    // Asked for afresh at each call, because HOME moves between cases and a stored path would
    // point into an earlier one.
    static juce::File library() { return quorvel::Catalogue::defaultLibraryFile(); }

    // Folders are matched as well as files, since a folder under the library's name is set aside
    // in the same way.
    static juce::Array<juce::File> keptAside() {
        return library().getParentDirectory().findChildFiles(juce::File::findFilesAndDirectories, false,
                                                             "library.json.unreadable-*");
    }

    struct Run {
        juce::String atStart;
        juce::String afterATick;
    };
    // Starts the controller, lets a timer tick pass and quits.
    Run startAndQuit() {
        // The controller lives for this function alone: its destruction at the return is the quit
        // that saves the library, so callers look at the disk after both the start and the save.
        qt::OpenWindow controller(*properties);
        Run run{controller.getStatusText(), {}};
        // The status update is called directly, so no message loop has to run for the timer to
        // come round.
        controller.updateStatusLine();
        run.afterATick = controller.getStatusText();
        return run;
    }

    // Declared before the properties, and so destroyed after them: the folder still exists when
    // the settings are closed.
    qt::ScratchFolder scratch;
    std::unique_ptr<juce::ApplicationProperties> properties;
};

TEST_F(LibraryFileAtStart, AnUnusableFileIsSetAsideWholeAndTheUserIsTold) {
    struct Case {
        const char* name;
        std::function<bool(const juce::File&)> make;
    };
    // The inner function keeps its own copy of the text, so a case can be built from a temporary
    // such as the halved library.
    const auto text = [](std::string t) { return [t](const juce::File& f) { return writeText(f, t); }; };
    const std::string whole = libraryText(2);
    const Case cases[] = {
        {"stray comma", text("[\n  {\"path\": \"/music/a.wav\", \"title\": \"A\"},\n]\n")},
        {"truncated", text(whole.substr(0, whole.size() / 2))},
        {"empty", text("")},
        {"folder",
         [](const juce::File& f) {
             // The file inside shows that a folder moves with its contents and is not replaced by
             // an empty one.
             return f.createDirectory() && f.getChildFile("notes.txt").replaceWithText("mine");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useHome(juce::String(c.name).replaceCharacter(' ', '-'));
        ASSERT_TRUE(c.make(library()));
        // Taken before the start, which moves the file away; the copy set aside must match it byte
        // for byte, mode included.
        const std::string before = fingerprint(library());

        const Run first = startAndQuit();

        const juce::Array<juce::File> kept = keptAside();
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(fingerprint(kept[0]), before);
        // The reason in the brackets differs by case, so the text is checked up to it and after
        // it.
        EXPECT_TRUE(first.atStart.startsWith(zh("曲库文件无法读取（"))) << first.atStart;
        EXPECT_TRUE(first.atStart.endsWith(zh("），已另存为 ") + kept[0].getFileName() + zh("；本次以空曲库开始")))
            << first.atStart;
        EXPECT_EQ(first.afterATick, first.atStart) << "the notice outlasts the timer's status line";
        EXPECT_EQ(library().loadFileAsString(), "[]\n") << "the quit saved an empty library in its place";

        // The second start reads the empty library saved by the first quit, which is valid: no
        // notice, no second copy, and the first copy left as it was.
        const Run second = startAndQuit();
        EXPECT_FALSE(second.atStart.startsWith(zh("曲库文件无法读取"))) << second.atStart;
        EXPECT_EQ(keptAside().size(), 1);
        EXPECT_EQ(fingerprint(kept[0]), before);
    }
}

TEST_F(LibraryFileAtStart, AFileTheUserCannotReadOrMoveIsNeverLost) {
    // Root reads and writes regardless of permission bits, so the modes set below would prevent
    // nothing. The same test is run again as another user and judged by that run's outcome.
    if (qt::runningAsRoot()) {
        const qt::UnprivilegedRun run = qt::rerunCurrentTestAsNobody();
        if (!run.possible) GTEST_SKIP() << "running as root and setpriv cannot switch to the user nobody here";
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // A run that skipped its test or found none to run also exits with 0, so the output must
        // say that one test passed.
        EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test.")) << run.output;
        return;
    }
    // Unreadable: set aside with its bytes and its permissions.
    useHome("unreadable");
    ASSERT_TRUE(writeText(library(), libraryText(1)));
    // The mode is set outright so that the umask plays no part, and the fingerprint can be
    // compared once the same mode is put back on the moved file.
    ASSERT_EQ(::chmod(library().getFullPathName().toRawUTF8(), 0644), 0);
    const std::string readable = fingerprint(library());
    // Renaming needs write permission on the folder, not on the file, so a file nobody can read
    // can still be set aside.
    ASSERT_EQ(::chmod(library().getFullPathName().toRawUTF8(), 0), 0);
    const Run unreadable = startAndQuit();
    juce::Array<juce::File> kept = keptAside();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(unreadable.atStart, zh("曲库文件无法读取（library.json cannot be opened for reading），已另存为 ") +
                                      kept[0].getFileName() + zh("；本次以空曲库开始"));
    EXPECT_EQ(fingerprint(kept[0]), "unreadable 0");
    ASSERT_EQ(::chmod(kept[0].getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_EQ(fingerprint(kept[0]), readable);

    // Malformed in a folder that cannot be written: it stays where it is and
    // the quit does not write over it.
    useHome("locked");
    ASSERT_TRUE(writeText(library(), "[{\"path\": \"/music/a.wav\"},"));
    const std::string before = fingerprint(library());
    const juce::File folder = library().getParentDirectory();
    // Without write permission the folder allows no rename and no new entry, but the library file
    // itself can still be opened for writing. The fingerprint below therefore also catches a save
    // straight into it.
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0555), 0);
    const Run locked = startAndQuit();
    // Put back right after the run, before anything is checked, so that the scratch folder can be
    // deleted whatever the checks find.
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0755), 0);
    EXPECT_EQ(locked.atStart, zh("曲库文件无法读取（library.json is not a JSON array of track records），"
                                 "原文件保留不动，本次的更改不会写入它；本次以空曲库开始"));
    EXPECT_EQ(fingerprint(library()), before);
    EXPECT_TRUE(keptAside().isEmpty());
}

}  // namespace
