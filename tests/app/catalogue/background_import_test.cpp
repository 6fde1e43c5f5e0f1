// Files and folders are imported off the message thread: the window keeps
// running while a file is read, and it hears of each file in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "app/support/audio_fixtures.h"
#include "app/support/link_loop_folder.h"
#include "catalogue/AudioFileList.h"
#include "catalogue/BackgroundImport.h"

namespace qt = quorvel::test;
using quorvel::BackgroundImport;
using quorvel::Catalogue;

namespace {

// Creates the parent folders first, so a nested name such as "album/disc 2/1 one.ogg" works. The
// content is no audio, which is enough where files are listed by name or the probe is replaced.
juce::File touch(const juce::File& file) {
    file.getParentDirectory().createDirectory();
    file.replaceWithText("x");
    return file;
}

// Paths relative to root keep the scratch folder's changing location out of the expected lists.
juce::StringArray names(const juce::Array<juce::File>& files, const juce::File& root) {
    juce::StringArray out;
    for (const juce::File& f : files) out.add(f.getRelativePathFrom(root));
    return out;
}

TEST(AudioFileList, AFolderGivesItsAudioFilesInNaturalOrderAndAFileStaysItself) {
    qt::ScratchFolder scratch;
    const juce::File root = scratch.file("drop");
    // Written out of order on purpose of the check: plain text order would put "10 ten.mp3" before
    // "2 two.FLAC", natural order compares 2 with 10. The upper-case extension must count as audio
    // too.
    for (const char* name : {"album/10 ten.mp3", "album/2 two.FLAC", "album/cover.jpg", "album/disc 2/1 one.ogg",
                             "album/notes.txt", "album/1 one.wav"})
        touch(root.getChildFile(name));
    const juce::File loose = touch(root.getChildFile("loose.txt"));

    // The last two entries, a file that does not exist and a relative path, are expected to drop
    // out without an error.
    const juce::StringArray paths{root.getChildFile("album").getFullPathName(), loose.getFullPathName(),
                                  root.getChildFile("absent.wav").getFullPathName(), "relative/path.wav"};
    EXPECT_EQ(names(quorvel::audioFilesAmong(paths), root),
              juce::StringArray(
                  {"album/1 one.wav", "album/2 two.FLAC", "album/10 ten.mp3", "album/disc 2/1 one.ogg", "loose.txt"}))
        << "a dropped file that is not audio is still tried, so the user hears why it was not added";
}

// A Wine prefix dropped on the queue holds dosdevices/z: -> "/"; a walk that
// follows every link never comes back from it.
TEST(AudioFileList, AFolderWithLinkLoopsEndsAndListsEachRealFileOnce) {
    const qt::LinkLoopFolder& folder = qt::LinkLoopFolder::shared();
    const juce::Array<juce::File> listed = quorvel::audioFilesAmong({folder.root().getFullPathName()});
    // By real path, so a file is the same whichever link reached it; a
    // folder's real path is asked once, not once per file in it.
    std::map<juce::String, std::string> realFolders;
    std::set<std::string> real;
    for (const juce::File& f : listed) {
        const juce::String parent = f.getParentDirectory().getFullPathName();
        auto known = realFolders.find(parent);
        if (known == realFolders.end())
            known = realFolders.emplace(parent, qt::realPathOf(f.getParentDirectory())).first;
        // Two routes to one file end in the same string here. If the list held it twice, listed
        // would count 2 and the set 1, which the comparison below catches.
        real.insert(known->second + "/" + f.getFileName().toStdString());
    }
    EXPECT_EQ(static_cast<size_t>(listed.size()), real.size()) << "a file listed twice";
    std::vector<std::string> extra, missing;
    // set_difference needs both ranges sorted the same way. The set is; audioFiles() has to keep
    // that order as well.
    std::set_difference(real.begin(), real.end(), folder.audioFiles().begin(), folder.audioFiles().end(),
                        std::back_inserter(extra));
    std::set_difference(folder.audioFiles().begin(), folder.audioFiles().end(), real.begin(), real.end(),
                        std::back_inserter(missing));
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(extra.empty()) << extra.size() << " files from outside, such as " << extra.front();
    EXPECT_TRUE(missing.empty()) << missing.size() << " files left out, such as " << missing.front();
}

// Runs the message loop until `done` or a minute has passed.
bool runMessagesUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 60000 && !done(); ++i) juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    return done();
}

// Holds the importer inside the second file and checks that the first result still arrives, that
// files added meanwhile are counted in, and that the callbacks come in file order.
TEST(BackgroundImport, TheWindowRunsWhileAFileIsReadAndHearsOfEachFileInOrder) {
    qt::ScratchFolder scratch;
    const juce::File a = touch(scratch.file("a.wav")), b = touch(scratch.file("b.wav")),
                     bad = touch(scratch.file("c.wav")), d = touch(scratch.file("d.wav"));

    // The probe of b waits until the test lets it go.
    std::mutex mutex;
    std::condition_variable released;
    bool letGo = false;
    // Set by the importer's thread and read by the test's, hence atomic.
    std::atomic<bool> readingB{false};
    BackgroundImport importer([&](const juce::File& f, Catalogue::ProbedFile& probed, juce::String& error) {
        if (f == b) {
            readingB = true;
            std::unique_lock<std::mutex> lock(mutex);
            // The condition is checked before sleeping and after each wake-up, so neither an early
            // release nor a spurious wake-up lets b through at the wrong time.
            released.wait(lock, [&] { return letGo; });
        }
        probed.file = f;
        probed.frames = 100;
        if (f == bad) error = "not audio";
        return f != bad;
    });
    // Written without a lock: the message loop delivers the callbacks on the test's own thread.
    juce::StringArray log;
    importer.onStarted = [&](const juce::File& f, int done, int total) {
        log.add("start " + f.getFileName() + " " + juce::String(done) + "/" + juce::String(total));
    };
    importer.onProbed = [&](const Catalogue::ProbedFile& p) { log.add("ok " + p.file.getFileName()); };
    importer.onFailed = [&](const juce::File& f, const juce::String& e) {
        log.add("failed " + f.getFileName() + " " + e);
    };
    int finishes = 0;
    importer.onFinished = [&] { ++finishes; };

    importer.add({a.getFullPathName(), b.getFullPathName()});
    EXPECT_TRUE(importer.isBusy());
    // Both halves are needed: readingB shows that the probe of b has begun, the log shows that a's
    // result came through meanwhile.
    ASSERT_TRUE(runMessagesUntil([&] { return readingB && log.contains("ok a.wav"); }))
        << "the message loop delivers a's result while b is still being read";
    // More files while one is read join the same run of progress.
    importer.add({bad.getFullPathName(), d.getFullPathName()});
    {
        // Changing letGo under the mutex keeps the change from falling between the worker's check
        // and its sleep, where the notification would be lost.
        const std::lock_guard<std::mutex> lock(mutex);
        letGo = true;
    }
    released.notify_all();
    ASSERT_TRUE(runMessagesUntil([&] { return !importer.isBusy(); }));
    // The total grows from 2 to 4 because c and d were added while b was held; c therefore starts
    // with 2 of 4 done. A failed file counts as done, so d starts at 3.
    EXPECT_EQ(log, juce::StringArray({"start a.wav 0/2", "ok a.wav", "start b.wav 1/2", "ok b.wav", "start c.wav 2/4",
                                      "failed c.wav not audio", "start d.wav 3/4", "ok d.wav"}));
    // The number of finish signals is left open; at least one has to come.
    EXPECT_GE(finishes, 1);
}

TEST(BackgroundImport, AFolderWithoutAudioFinishesWithNothingImported) {
    qt::ScratchFolder scratch;
    touch(scratch.file("empty/readme.txt"));
    // This probe would accept whatever it got, so a count of 0 below shows that readme.txt was not
    // passed on as audio.
    BackgroundImport importer([](const juce::File&, Catalogue::ProbedFile&, juce::String&) { return true; });
    int probed = 0, finishes = 0;
    importer.onProbed = [&](const Catalogue::ProbedFile&) { ++probed; };
    importer.onFinished = [&] { ++finishes; };
    importer.add({scratch.file("empty").getFullPathName()});
    // Waits for the signal itself, since a window that shows progress needs it even when there was
    // nothing to read.
    ASSERT_TRUE(runMessagesUntil([&] { return finishes > 0; }));
    EXPECT_FALSE(importer.isBusy());
    EXPECT_EQ(probed, 0);
}

}  // namespace
