/*
 * Calls the window's handlers directly and checks the status line, the play button's text and the
 * playback state after them. Each test has a home folder of its own, so the library and settings
 * found at start are those the test put there. Such files have to be written before the OpenWindow
 * is built, because the window loads them then. Decoding and rebuilding finish later, so the tests
 * that depend on them turn the message loop for a bounded time and then check the result.
 */
#include <gtest/gtest.h>

#include "app/controller/controller_home.h"
#include "app/controller/open_window.h"
#include "app/support/audio_fixtures.h"
#include "controller/MainComponent.h"
#include "ui/theme/Zh.h"

namespace qt = quorvel::test;

using quorvel::zh;

namespace {

// A controller in a home folder of its own, with its own settings file.
using Controller = qt::ControllerHome;

TEST_F(Controller, MixSettingsAreStoredUnderTheirKeysAndReadBack) {
    quorvel::MixSettings s;
    s.transitionType = "echo";
    s.autoDJ = true;
    s.pitchLock = false;
    s.preBeats = 4;
    s.postBeats = 8;
    {
        // The inner scope ends the first window before the second is built on the same properties,
        // as a restart would.
        qt::OpenWindow controller(properties);
        controller.onSettingsChanged(s);
    }
    juce::PropertiesFile* file = properties.getUserSettings();
    EXPECT_EQ(file->getValue("mix/transitionType"), "echo");
    // Switches are stored as "1" and "0", so both are covered by setting one on and the other off.
    EXPECT_EQ(file->getValue("mix/autoDJ"), "1");
    EXPECT_EQ(file->getValue("mix/pitchLock"), "0");
    EXPECT_EQ(file->getValue("mix/preBeats"), "4");
    EXPECT_EQ(file->getValue("mix/postBeats"), "8");
    EXPECT_TRUE(file->getFile().existsAsFile()) << "saved at once";

    qt::OpenWindow again(properties);
    EXPECT_TRUE(again.getServices().mix.get() == s) << "read back at the next start";
}

TEST_F(Controller, PlayWithAnEmptyCatalogueSaysSoAndStaysStopped) {
    qt::OpenWindow controller(properties);
    controller.onPlayPause();
    EXPECT_EQ(controller.getStatusText(), zh("队列是空的：先点“添加歌曲”或“导入种子”"));
    EXPECT_EQ(controller.getPlayButtonText(), zh("播放"));
    EXPECT_FALSE(controller.getServices().playback.isPlaying());
}

// Tracks whose files are all gone: the player refuses to start, and the
// controller says so instead of showing "暂停" over silence.
TEST_F(Controller, PlayWithNothingPlayableSaysSoAndStaysStopped) {
    kelvo::LocalLibrary library;
    for (const char* name : {"gone.wav", "also-gone.wav"}) {
        kelvo::TrackFeatures r;
        r.path = scratch.file(name).getFullPathName().toStdString();
        // Entries are written straight into a library file, since the files they name do not exist
        // and could not be imported.
        library.entries.push_back(r);
    }
    const juce::File file = quorvel::Catalogue::defaultLibraryFile();
    // The home folder is new, so the folder for the library has to be made before saving.
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(library.save(file.getFullPathName().toStdString()));

    qt::OpenWindow controller(properties);
    // Missing files still count as entries. Without this check the test could pass through the
    // empty queue, which has a message of its own.
    ASSERT_EQ(controller.getServices().catalogue.tracks().size(), 2u);
    controller.onPlayPause();
    EXPECT_EQ(controller.getStatusText(), zh("没有可播放的歌曲：队列里的歌曲文件都找不到或无法读取"));
    EXPECT_EQ(controller.getPlayButtonText(), zh("播放"));
    EXPECT_FALSE(controller.getServices().playback.isPlaying());
}

TEST_F(Controller, SeedImportReportsItsOutcome) {
    qt::OpenWindow controller(properties);
    controller.onImportSeed();
    EXPECT_EQ(controller.getStatusText(), zh("种子导入失败：在音乐文件夹里没找到两首测试歌"));

    placeSeedFilesInMusicFolder();
    controller.onImportSeed();
    const juce::String imported = zh("种子已导入：2 首（126.00/6A、125.00/6A）");
    EXPECT_EQ(controller.getStatusText(), imported);
    EXPECT_TRUE(quorvel::Catalogue::defaultLibraryFile().existsAsFile()) << "the library is saved";

    // Stands for the timer's tick, called by hand so that the test does not depend on its timing.
    controller.updateStatusLine();
    EXPECT_EQ(controller.getStatusText(), imported) << "a message outlives the next tick, to be read";
    // The user's next start or pause gives the line back to the mix.
    controller.onPlayPause();
    // The second call pauses again, so the mix is built but not left playing.
    controller.onPlayPause();
    // Waits at most 500 × 10 ms, about 5 seconds, for the rebuild. If that is not enough the loop
    // simply ends and the check of the text fails. Only the start of the text is compared, because
    // the buffer figure after it varies.
    for (int i = 0; i < 500 && controller.getServices().playback.isRebuilding(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    controller.updateStatusLine();
    EXPECT_TRUE(controller.getStatusText().startsWith(
        zh("当前：Velvet Circuit (Extended Club Mix)  下一首：Glass Harbour (Sunrise Extended Mix)  缓冲：")))
        << controller.getStatusText();
}

TEST_F(Controller, PlayAndPauseFollowTheUsersLastAction) {
    placeSeedFilesInMusicFolder();
    qt::OpenWindow controller(properties);
    controller.onImportSeed();
    controller.onPlayPause();
    EXPECT_EQ(controller.getPlayButtonText(), zh("暂停"));
    EXPECT_TRUE(controller.getServices().playback.isPlaying());
    controller.onPlayPause();
    EXPECT_EQ(controller.getPlayButtonText(), zh("播放"));
    EXPECT_FALSE(controller.getServices().playback.isPlaying());
}

// The library's audio is decoded off the message thread and only when the
// mix needs it: the player is there at once, and play starts the mix as soon
// as its first track is decoded.
class ControllerWithLibrary : public Controller {
protected:
    // Imports a stereo tone of 20 seconds (44100 × 20 = 882000 frames) through a catalogue of its
    // own and saves it where a window looks at start. Call it before building the window.
    void saveLibraryOfOneTrack() {
        const juce::File wav = scratch.file("song.wav");
        ASSERT_TRUE(qt::writeWav(wav, qt::sine(220.0, 44100.0, 44100 * 20, 2), 44100.0));
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        quorvel::Catalogue catalogue(formats);
        juce::String error;
        ASSERT_TRUE(catalogue.importFile(wav, error)) << error;
        ASSERT_TRUE(catalogue.saveLibrary(quorvel::Catalogue::defaultLibraryFile(), error)) << error;
    }
};

TEST_F(ControllerWithLibrary, PlayStartsAtOnceAndTheTrackIsHeardOnceDecoded) {
    saveLibraryOfOneTrack();
    qt::OpenWindow controller(properties);
    ASSERT_TRUE(controller.getServices().playback.hasPlayer()) << "a player is built without decoding anything";
    EXPECT_EQ(controller.getServices().playback.queuedCount(), 1);
    controller.onPlayPause();
    EXPECT_TRUE(controller.getServices().playback.isPlaying());
    // The button follows the user's action, not the sound: it already says pause while the first
    // track may still be decoding.
    EXPECT_EQ(controller.getPlayButtonText(), zh("暂停"));
    // The device here is JACK's; nothing silent stands in for the track.
    for (int i = 0; i < 200 && controller.getServices().playback.isWaitingForAudio(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_FALSE(controller.getServices().playback.isWaitingForAudio()) << "the first track was never decoded";
    // A second wait, again up to 200 × 20 ms or about 4 seconds, because a decoded track still has
    // to be mixed into the ring. Keeping the two apart shows which stage failed.
    for (int i = 0; i < 200 && controller.getServices().playback.ringBufferedFrames() == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_GT(controller.getServices().playback.ringBufferedFrames(), 0u);
    EXPECT_EQ(controller.getServices().playback.getState().missingAudio, 0);
    controller.onPlayPause();
}

}  // namespace
