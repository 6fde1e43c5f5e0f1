// Every button, row, key and panel control of the main window reaches the
// action it stands for, and what it changes reaches the library and the
// settings file. Clicks arrive as a user's do, through the message loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/controller/controller_home.h"
#include "app/controller/open_window.h"
#include "app/support/audio_fixtures.h"
#include "app/support/view_test_support.h"
#include "controller/MainComponent.h"
#include "kelvo/engine_rate.h"
#include "shell/WindowReport.h"
#include "ui/theme/Zh.h"

namespace qt = quorvel::test;
using quorvel::MainComponent;
using quorvel::zh;

namespace {

// Each test opens a real main window over its own services, acts on it through clicks, keys or
// callbacks, and reads the outcome in the window's text and lists, in the services behind it, and
// in files loaded afresh from disk. Tests that need tracks mostly put seed files in the music
// folder and click the queue's seed button. Import, analysis and playback go on in the background,
// so tests run the message loop until a condition holds or a time limit passes. Destroying the
// window destroys its services too, so a second window over the same properties stands for a
// restart.
class WindowActions : public qt::ControllerHome {
protected:
    // Long enough to play through a skip and a transition.
    void placeSeedFiles(double seconds = 40.0) { placeSeedFilesInMusicFolder(seconds); }

    // The pointer is to the MainComponent base of an OpenWindow. Deleting through it works because
    // juce::Component has a virtual destructor: the window part goes first, then the services it
    // refers to.
    std::unique_ptr<MainComponent> window() {
        auto c = std::make_unique<qt::OpenWindow>(properties);
        // A known size gives the rows, sliders and waveform real bounds, which the tests use to
        // aim their mouse events.
        c->setSize(1100, 780);
        return c;
    }

    // The track the listener hears, once the device has played some of it.
    static juce::String currentTitle(MainComponent& c) {
        const quorvel::PlaybackState s = c.getServices().playback.getState();
        // A track can be current before any of it has sounded. Until the heard position passes
        // zero this returns an empty string, so a wait for a title ends only when that track is
        // really playing.
        return s.heardFrame > 0.0 ? s.current : juce::String();
    }

    // The titles of the library file's records, in order.
    static juce::StringArray titlesInLibraryFile() {
        // A fresh library object is filled from disk, so the titles are what was saved, whatever
        // the window holds in memory. The load is checked with EXPECT because gtest's ASSERT
        // macros cannot be used in a function that returns a value.
        kelvo::LocalLibrary library;
        EXPECT_TRUE(library.load(quorvel::Catalogue::defaultLibraryFile().getFullPathName().toStdString()));
        juce::StringArray titles;
        for (const kelvo::TrackFeatures& r : library.entries) titles.add(juce::String::fromUTF8(r.title.c_str()));
        return titles;
    }

    // The queue's entries by title, in order.
    static juce::StringArray queueTitles(MainComponent& c) {
        juce::StringArray titles;
        for (const quorvel::QueueComponent::Row& row : c.getQueue().getRows())
            titles.add(juce::String::fromUTF8(row.title.c_str()));
        return titles;
    }

    // The titles the queue file holds, in order: the queue a new start finds.
    static juce::StringArray titlesInQueueFile(MainComponent& c) {
        quorvel::PlayQueue q;
        juce::String error;
        EXPECT_EQ(q.load(quorvel::PlayQueue::fileBeside(quorvel::Catalogue::defaultLibraryFile()), error),
                  quorvel::PlayQueue::Loaded::Read)
            << error;
        juce::StringArray titles;
        // The queue file holds identities, not titles, so each entry is looked up in the window's
        // catalogue. The outer loop keeps the queue's order. An entry with no track in the
        // catalogue adds nothing, so the result can be shorter than the file.
        for (const quorvel::PlayQueue::Entry& e : q.entries())
            for (const quorvel::TrackMeta& t : c.getServices().catalogue.tracks())
                if (t.identity() == e.id) titles.add(juce::String::fromUTF8(t.title.c_str()));
        return titles;
    }

    static juce::StringArray catalogueTitles(MainComponent& c) {
        juce::StringArray titles;
        for (const quorvel::TrackMeta& t : c.getServices().catalogue.tracks())
            titles.add(juce::String::fromUTF8(t.title.c_str()));
        return titles;
    }

    // The two seed tracks in the order the import gives them: velvet is row 0 and glass is row 1,
    // in the library and the queue alike. Tests that select by number rely on this.
    const juce::String velvet = "Velvet Circuit (Extended Club Mix)";
    const juce::String glass = "Glass Harbour (Sunrise Extended Mix)";
};

TEST_F(WindowActions, PanelButtonsShowExactlyTheirPanel) {
    auto c = window();
    struct Case {
        const char* button;
        MainComponent::Panel panel;
    };
    // One window takes all three clicks, so each panel must also replace the one before it.
    // Settings comes last: the first two clicks must leave it hidden and the third must show it.
    for (const Case& k : {Case{"帐号", MainComponent::Panel::Account}, Case{"效果", MainComponent::Panel::Effects},
                          Case{"混音设置", MainComponent::Panel::Settings}}) {
        juce::TextButton* b = c->findButton(zh(k.button));
        ASSERT_NE(b, nullptr) << k.button;
        ASSERT_TRUE(qt::clickButton(*b)) << k.button;
        EXPECT_EQ(c->getPanel(), k.panel) << k.button;
        EXPECT_EQ(c->getSettingsPanel().isVisible(), k.panel == MainComponent::Panel::Settings) << k.button;
    }
}

// Follows one session from an empty queue through seeding, play and mix now to pause. The seed
// files are placed after the window opens, since they are needed only when the seed button is
// clicked.
TEST_F(WindowActions, TransportButtonsPlaySkipAndMixNow) {
    auto c = window();
    ASSERT_TRUE(qt::clickButton(*c->findButton(zh("播放"))));
    EXPECT_EQ(c->getStatusText(), zh("队列是空的：先点“添加歌曲”或“导入种子”")) << "play with nothing queued";

    placeSeedFiles();
    ASSERT_TRUE(qt::clickButton(c->getQueue().getSeedButton()));
    EXPECT_EQ(c->getStatusText(), zh("种子已导入：2 首（126.00/6A、125.00/6A）"));
    ASSERT_TRUE(qt::clickButton(*c->findButton(zh("播放"))));
    EXPECT_TRUE(c->getServices().playback.isPlaying());
    // Buttons are found by their text, so finding 暂停 shows that the play button changed its label
    // when playback began.
    ASSERT_NE(c->findButton(zh("暂停")), nullptr);
    ASSERT_TRUE(qt::runMessagesUntil([&] { return currentTitle(*c) == velvet; }, 30000));

    // Mix now is pressed only after velvet is heard, so that there is a playing track to mix out
    // of.
    ASSERT_TRUE(qt::clickButton(*c->findButton(zh("现在混入"))));
    EXPECT_TRUE(
        qt::runMessagesUntil([&] { return c->getServices().playback.getState().transitionsRendered >= 1; }, 30000))
        << "mix now begins the transition into the next track";
    // A transition is counted when it is rendered, which happens ahead of the listener. The title
    // therefore changes later than the count and needs a wait of its own.
    ASSERT_TRUE(qt::runMessagesUntil([&] { return currentTitle(*c) == glass; }, 30000));
    // Refreshes the decks at once, so the next check does not depend on when the window last did
    // so itself.
    c->updateDecks();
    EXPECT_EQ(c->getNowDeck().getTrackLineText(), glass + zh(" — ") + "Ostrel Vane feat. Kessa Lumen")
        << "the deck follows what is heard";

    ASSERT_TRUE(qt::clickButton(*c->findButton(zh("暂停"))));
    EXPECT_FALSE(c->getServices().playback.isPlaying());
}

TEST_F(WindowActions, QueueRowsAndButtonsReachTheController) {
    placeSeedFiles(2.0);
    auto c = window();
    ASSERT_TRUE(qt::clickButton(c->getQueue().getSeedButton()));
    ASSERT_EQ(c->getQueue().getNumRows(), 2);

    // A click on the second row, as the list delivers it.
    juce::ListBox& list = c->getQueue().getList();
    // The row's position is asked for relative to the list, because getComponentAt takes a point
    // in the list's own coordinates. It returns the list itself when no child lies there, which
    // the second check below rules out.
    juce::Component* row = list.getComponentAt(list.getRowPosition(1, true).getCentre());
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row, &list) << "a row is under the pointer";
    // Both halves of the click are sent, since a JUCE list row may change the selection on the
    // press or on the release, depending on whether it was already selected.
    row->mouseDown(qt::mouseEventAt(*row, {20.0f, 10.0f}));
    row->mouseUp(qt::mouseEventAt(*row, {20.0f, 10.0f}));
    EXPECT_EQ(c->getSelectedTrack(), 1);
    EXPECT_EQ(c->getSettingsPanel().getTrackLabelText(), zh("正在校准：") + glass);

    // The add button opens the file dialog.
    ASSERT_TRUE(qt::clickButton(c->getQueue().getAddButton()));
    // The dialog is a top-level window of its own, not a child of the main window, so it is looked
    // for by title among all open windows. It may appear only after some messages have run, hence
    // the wait.
    const auto dialogOpen = [] {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (juce::TopLevelWindow::getTopLevelWindow(i)->getName() == zh("选择音频文件")) return true;
        return false;
    };
    EXPECT_TRUE(qt::runMessagesUntil(dialogOpen)) << "no file dialog titled 选择音频文件";
}

TEST_F(WindowActions, SettingsPanelChangesReachTheSettingsFileKeys) {
    auto c = window();
    quorvel::SettingsComponent& panel = c->getSettingsPanel();
    juce::PropertiesFile& file = *properties.getUserSettings();

    // A synchronous notification runs the panel's change handler before the call returns, so the
    // settings can be read on the next line without running the message loop. Item id 3 is the one
    // stored as "echo".
    panel.getTypeBox().setSelectedId(3, juce::sendNotificationSync);
    EXPECT_EQ(file.getValue("mix/transitionType"), "echo");
    ASSERT_TRUE(qt::clickButton(panel.getAutoDjSwitch()));
    EXPECT_EQ(file.getValue("mix/autoDJ"), "1");
    panel.getPreBeatsSlider().setValue(8, juce::sendNotificationSync);
    panel.getPostBeatsSlider().setValue(12, juce::sendNotificationSync);
    EXPECT_EQ(file.getValue("mix/preBeats"), "8");
    EXPECT_EQ(file.getValue("mix/postBeats"), "12");
    EXPECT_TRUE(c->getServices().mix.get().autoDJ) << "the bridge holds the same record";

    // The first window is gone before the second is made, so the values shown next can only have
    // come through the properties the two share, not from a live panel.
    c.reset();
    auto again = window();
    EXPECT_EQ(again->getSettingsPanel().currentSettings().transitionType, "echo") << "shown again at the next start";
    EXPECT_EQ(again->getSettingsPanel().currentSettings().preBeats, 8);
}

// The settings panel is taller than its place: the wheel over one of its
// sliders scrolls the panel, as over any other part of it, and never moves
// a mix setting or a track's calibration the user only scrolled past.
TEST_F(WindowActions, TheWheelOverASettingsSliderScrollsThePanelAndLeavesTheValue) {
    auto c = window();
    quorvel::SettingsComponent& panel = c->getSettingsPanel();
    ASSERT_TRUE(panel.isVisible());
    juce::PropertiesFile& file = *properties.getUserSettings();
    // A negative vertical delta is the wheel turned towards the user, which moves the view down
    // and so moves the panel's top edge up.
    const juce::MouseWheelDetails down{0.0f, -0.5f, false, false, false};
    for (juce::Slider* slider : {&panel.getPreBeatsSlider(), &panel.getLoudnessTargetSlider(),
                                 &panel.getOffsetSlider(), &panel.getNudgeSlider()}) {
        SCOPED_TRACE(slider->getName() + " at " + juce::String(slider->getY()));
        const double before = slider->getValue();
        const juce::String storedBefore = file.getValue("mix/preBeats");
        // The panel itself moves inside its viewport, so its y position tells how far it is
        // scrolled: 0 at the top, negative further down.
        const int panelTopBefore = panel.getY();
        slider->mouseWheelMove(qt::mouseEventAt(*slider, slider->getLocalBounds().getCentre().toFloat(), {}), down);
        EXPECT_EQ(slider->getValue(), before) << "the value moved under the wheel";
        EXPECT_EQ(file.getValue("mix/preBeats"), storedBefore);
        EXPECT_LT(panel.getY(), panelTopBefore) << "the panel did not scroll";
        // Back to the top for the next slider. Without this the panel could already be at its
        // lower end, where another turn of the wheel moves nothing and the scroll check would
        // fail.
        panel.setTopLeftPosition(panel.getX(), 0);
    }
}

// On a short screen (a laptop's 768 pixels less a panel and the title bar)
// and at the smallest size the window allows, everything stays inside it,
// the lists keep room for rows, and the effects panel still shows the first
// two rows of its chain under the list of known effects.
TEST_F(WindowActions, AShortWindowKeepsEveryPartInsideAndTheChainsRowsInView) {
    auto c = window();
    // The effects panel is shown before the sizes are tried, so the list and chain heights
    // measured below are those of a panel in view.
    c->showPanel(MainComponent::Panel::Effects);
    quorvel::PluginPanel& effects = c->getPluginPanel();
    // The middle height is the short screen: 768 less 64 leaves 704. One window is resized through
    // all three sizes, so the layout must also adapt when it shrinks, not just when it is first
    // made.
    for (const juce::Point<int> size : {juce::Point<int>{1280, 800}, {1280, 704}, {960, 640}}) {
        SCOPED_TRACE(juce::String(size.x) + " x " + juce::String(size.y));
        c->setSize(size.x, size.y);
        for (juce::Component* part : c->getChildren()) {
            // Hidden parts, such as panels not chosen, are passed over because their bounds say
            // nothing about what the user sees.
            if (!part->isVisible()) continue;
            EXPECT_TRUE(c->getLocalBounds().contains(part->getBounds()))
                << part->getName() << " " << part->getBounds().toString() << " sticks out";
            EXPECT_GT(part->getHeight(), 0) << part->getName() << " has no room";
        }
        EXPECT_GE(c->getLibrary().getHeight(), 200);
        EXPECT_GE(c->getQueue().getHeight(), 200);
        // At 22 pixels a row, three known effects need 66 pixels; at 30 pixels a row, two rows of
        // the chain need 60.
        EXPECT_GE(effects.getKnownList().getHeight(), 3 * 22) << "three known effects in view";
        EXPECT_GE(effects.getSlotArea().getHeight(), 2 * 30) << "the chain's first two rows in view";
    }
}

TEST_F(WindowActions, CalibrationIsAppliedToTheSelectedTrackAndSaved) {
    placeSeedFiles(2.0);
    auto c = window();
    ASSERT_TRUE(qt::clickButton(c->getQueue().getSeedButton()));
    c->getQueue().setSelectedRow(0);
    quorvel::SettingsComponent& panel = c->getSettingsPanel();
    // The sliders are set without notification, so no change handler sees the new values. Whatever
    // reaches the file was read from the sliders by the apply button.
    panel.getNudgeSlider().setValue(12.0, juce::dontSendNotification);
    panel.getDownbeatSlider().setValue(3.0, juce::dontSendNotification);
    ASSERT_TRUE(qt::clickButton(panel.getApplyButton()));
    EXPECT_EQ(c->getStatusText(), zh("校准已应用并重建 player"));

    kelvo::LocalLibrary library;
    ASSERT_TRUE(library.load(quorvel::Catalogue::defaultLibraryFile().getFullPathName().toStdString()));
    ASSERT_FALSE(library.entries.empty());
    // The manual flag is stored beside the numbers and tells a grid set by the user from one that
    // was not. Entry 0 is velvet, the row selected above.
    EXPECT_TRUE(library.entries[0].calibration.manual);
    EXPECT_EQ(library.entries[0].calibration.nudge_ms, 12.0);
    EXPECT_EQ(library.entries[0].calibration.downbeat_beat, 3);
}

TEST_F(WindowActions, ClickOnTheWaveformReportsThePositionAndMovesNothing) {
    placeSeedFiles(4.0);
    auto c = window();
    ASSERT_TRUE(qt::clickButton(c->getQueue().getSeedButton()));
    quorvel::WaveformComponent& waveform = c->getNowDeck().getWaveform();
    ASSERT_TRUE(qt::runMessagesUntil([&] { return waveform.hasPicture(); }, 30000));
    // The picture has a margin of 4 pixels on each side, so a fraction is taken of the width less
    // 8. In a 408 pixel wide view, half way is 4 + 200 = 204, and half of the 4 second track is
    // the 2.0s reported below.
    waveform.mouseDown(qt::mouseEventAt(waveform, {4.0f + (waveform.getWidth() - 8) * 0.5f, 10.0f}));
    EXPECT_EQ(c->getStatusText(), zh("波形点按位置 2.0s（仅显示，不跳转：核心没有 seek 接口）"));
    EXPECT_FALSE(c->getServices().playback.isPlaying());
}

TEST_F(WindowActions, KeysPlayMixSkipAndRemoveTheSelectedTrack) {
    placeSeedFiles();
    auto c = window();
    ASSERT_TRUE(qt::clickButton(c->getQueue().getSeedButton()));

    // The key handler is called directly, so these key presses need no focus or visible window. A
    // true result means that the window used the key.
    EXPECT_TRUE(c->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_TRUE(c->getServices().playback.isPlaying());
    ASSERT_TRUE(qt::runMessagesUntil([&] { return currentTitle(*c) == velvet; }, 30000));
    EXPECT_TRUE(c->keyPressed(juce::KeyPress('m')));
    EXPECT_TRUE(
        qt::runMessagesUntil([&] { return c->getServices().playback.getState().transitionsRendered >= 1; }, 30000));
    EXPECT_TRUE(c->keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_FALSE(c->getServices().playback.isPlaying());

    // Delete takes the selected entry still to come out of the queue; the
    // track heard and the library stay.
    ASSERT_EQ(queueTitles(*c), juce::StringArray(velvet, glass));
    // Row 0 is the track being heard. Delete is still taken as handled there, but it must leave
    // the queue as it was.
    c->getQueue().setSelectedRow(0);
    EXPECT_TRUE(c->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_EQ(queueTitles(*c), juce::StringArray(velvet, glass)) << "the track heard stays";
    c->getQueue().setSelectedRow(1);
    EXPECT_TRUE(c->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    EXPECT_EQ(queueTitles(*c), juce::StringArray(velvet));
    EXPECT_EQ(titlesInQueueFile(*c), juce::StringArray(velvet));
    EXPECT_EQ(catalogueTitles(*c), juce::StringArray(velvet, glass));

    // After a click in the library, Delete asks first; the track leaves the
    // library and its file once the user says so.
    quorvel::LibraryComponent& library = c->getLibrary();
    // Selecting in the library's table turns Delete from the queue to the library. Row 1 is glass,
    // which the queue has already lost but the catalogue still holds.
    library.getTable().selectRow(1);
    EXPECT_TRUE(c->keyPressed(juce::KeyPress(juce::KeyPress::deleteKey)));
    ASSERT_TRUE(library.getConfirmation().isAsking());
    EXPECT_EQ(catalogueTitles(*c), juce::StringArray(velvet, glass)) << "nothing goes before the answer";
    ASSERT_TRUE(qt::clickButton(library.getConfirmation().getGoAheadButton()));
    EXPECT_EQ(catalogueTitles(*c), juce::StringArray(velvet));
    EXPECT_EQ(titlesInLibraryFile(), juce::StringArray(velvet));

    // Ctrl+F takes the keys to the library's search: focus needs the window
    // on the display.
    c->addToDesktop(0);
    c->setVisible(true);
    EXPECT_TRUE(c->keyPressed(juce::KeyPress('f', juce::ModifierKeys::ctrlModifier, 0)));
    // The false argument asks for focus on the search box itself and not on some child of it.
    // Focus may arrive only after messages have run.
    EXPECT_TRUE(qt::runMessagesUntil([&] { return library.getSearchBox().hasKeyboardFocus(false); }));
    EXPECT_FALSE(c->keyPressed(juce::KeyPress('x'))) << "other keys are left to others";
}

TEST_F(WindowActions, ADraggedRowReordersTheQueueForTheNextStart) {
    placeSeedFiles();
    auto c = window();
    ASSERT_TRUE(qt::clickButton(c->getQueue().getSeedButton()));
    // Calling an empty std::function throws, so this check turns a callback nobody connected into
    // a plain test failure.
    ASSERT_TRUE(c->getQueue().onMoveTrack != nullptr);
    // Calls the list's callback directly with the row moved and its new place: glass goes from row
    // 1 to row 0.
    c->getQueue().onMoveTrack(1, 0);
    EXPECT_EQ(queueTitles(*c), juce::StringArray(glass, velvet));
    EXPECT_EQ(titlesInQueueFile(*c), juce::StringArray(glass, velvet));
    EXPECT_EQ(titlesInLibraryFile(), juce::StringArray(velvet, glass)) << "the library keeps its order";
    EXPECT_EQ(c->getSelectedTrack(), 0) << "the moved track stays selected";

    c->onPlayPause();
    EXPECT_TRUE(qt::runMessagesUntil([&] { return currentTitle(*c) == glass; }, 30000))
        << "the rebuilt player plays the new first track";
    c->onPlayPause();
}

TEST_F(WindowActions, DroppedFoldersAreImportedInTheBackgroundInNameOrder) {
    const juce::File dropped = scratch.file("dropped");
    // The names test three rules: 9 sorts before 10 by number and not by character, files in
    // subfolders are found, and notes.txt is left out by its extension, since the loop below
    // writes valid audio into it too.
    for (const char* name : {"b/10 ten.wav", "b/9 nine.wav", "a.wav", "notes.txt"}) {
        const juce::File f = dropped.getChildFile(name);
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE(qt::writeWav(f, qt::sine(220.0, kelvo::kEngineRate, 4410, 2), kelvo::kEngineRate));
    }
    auto c = window();
    c->getQueue().filesDropped({dropped.getFullPathName()}, 10, 10);
    // Checked before any message has run, so the importer must already count as busy when the drop
    // returns. Were the import done inside the drop, this would fail.
    EXPECT_TRUE(c->getServices().importer.isBusy()) << "the drop returns before the files are read";
    ASSERT_TRUE(qt::runMessagesUntil([&] { return !c->getServices().importer.isBusy(); }, 30000));
    EXPECT_EQ(catalogueTitles(*c), juce::StringArray(std::initializer_list<const char*>{"a", "9 nine", "10 ten"}));
    EXPECT_EQ(titlesInLibraryFile(), juce::StringArray(std::initializer_list<const char*>{"a", "9 nine", "10 ten"}));
    EXPECT_EQ(c->getQueue().getNumRows(), 3) << "the queue shows them";
}

TEST_F(WindowActions, AFileThatIsNotAudioSaysWhyAndTheMessageStaysToBeRead) {
    const juce::File text = scratch.file("letter.wav");
    ASSERT_TRUE(text.replaceWithText("not audio at all"));
    auto c = window();
    c->addPaths({text.getFullPathName()});
    ASSERT_TRUE(qt::runMessagesUntil([&] { return !c->getServices().importer.isBusy(); }, 30000));
    // Keeps a copy of the message to compare with after the status line is refreshed by hand
    // below, in place of waiting for a tick.
    const juce::String shown = c->getStatusText();
    EXPECT_TRUE(shown.startsWith(zh("导入失败："))) << shown;
    EXPECT_TRUE(shown.contains("letter.wav")) << shown;
    c->updateStatusLine();
    EXPECT_EQ(c->getStatusText(), shown) << "the next tick does not wipe it";
    EXPECT_TRUE(c->getServices().catalogue.tracks().empty());
}

// Half-second kicks: a steady 120 bpm whose first beat is the file's start.
qt::Channels kicks(double seconds) {
    const int frames = static_cast<int>(seconds * kelvo::kEngineRate);
    qt::Channels audio(2, std::vector<float>(static_cast<size_t>(frames), 0.0f));
    for (int f = 0; f < frames; ++f) {
        // Frames since the last beat. The count returns to 0 every half second, which makes 120
        // beats a minute, and frame 0 is itself a beat.
        const int sinceBeat = f % static_cast<int>(kelvo::kEngineRate / 2);
        // A 60 Hz burst of 2205 frames, then silence until the next beat. The decay has brought
        // the level from 0.8 down to about 0.02 (0.8 × e^-3.7) where the burst is cut, so its end
        // makes no second onset of note.
        const float kick = sinceBeat < 2205
                               ? 0.8f * std::sin(2.0f * 3.14159265f * 60.0f * sinceBeat / kelvo::kEngineRate) *
                                     std::exp(-sinceBeat / 600.0f)
                               : 0.0f;
        audio[0][static_cast<size_t>(f)] = audio[1][static_cast<size_t>(f)] = kick;
    }
    return audio;
}

TEST_F(WindowActions, AnAddedFileIsAnalysedWhileTheWindowShowsHowFarAndItsRecordIsSaved) {
    const juce::File file = scratch.file("kicks.wav");
    ASSERT_TRUE(qt::writeWav(file, kicks(60.0), kelvo::kEngineRate));
    auto c = window();
    c->addPaths({file.getFullPathName()});
    ASSERT_TRUE(qt::runMessagesUntil([&] { return !c->getServices().importer.isBusy(); }, 30000));
    ASSERT_EQ(c->getServices().catalogue.tracks().size(), 1u);
    // The busy text is there only while the analysis runs, so this wait must come before the one
    // for the finished record.
    EXPECT_TRUE(qt::runMessagesUntil(
        [&] { return quorvel::describeWindow(*c).contains(zh("busy: 正在分析：kicks.wav")); }, 30000))
        << quorvel::describeWindow(*c);
    ASSERT_TRUE(qt::runMessagesUntil([&] { return c->getServices().catalogue.tracks()[0].measured; }, 60000));
    EXPECT_NEAR(c->getServices().catalogue.tracks()[0].bpm, 120.0, 0.1);
    kelvo::LocalLibrary library;
    // The file is read while the window is still open, so the record cannot have been saved merely
    // by closing it.
    ASSERT_TRUE(library.load(quorvel::Catalogue::defaultLibraryFile().getFullPathName().toStdString()));
    ASSERT_EQ(library.entries.size(), 1u);
    EXPECT_TRUE(library.entries[0].measured()) << "saved the moment it was ready";
    EXPECT_EQ(library.entries[0].title, "kicks");
    // The busy text may go a little after the record arrives, so its end is waited for separately.
    ASSERT_TRUE(qt::runMessagesUntil([&] { return !quorvel::describeWindow(*c).contains(zh("正在分析")); }, 10000));
}

TEST_F(WindowActions, ClosingTheWindowWhileAFileIsAnalysedLeavesItUnmeasured) {
    const juce::File file = scratch.file("long kicks.wav");
    // Five minutes of audio keep the analysis running long enough for the window to be closed in
    // the middle of it. With a short file it could finish first, and the track would be measured.
    ASSERT_TRUE(qt::writeWav(file, kicks(300.0), kelvo::kEngineRate));
    {
        auto c = window();
        c->addPaths({file.getFullPathName()});
        ASSERT_TRUE(qt::runMessagesUntil([&] { return quorvel::describeWindow(*c).contains(zh("正在分析")); }, 60000));
    }
    auto reopened = window();
    ASSERT_EQ(reopened->getServices().catalogue.tracks().size(), 1u);
    // Read before the new window has run any messages, so this is the state loaded from the file
    // and not the result of the analysis started anew.
    EXPECT_FALSE(reopened->getServices().catalogue.tracks()[0].measured);
    EXPECT_TRUE(
        qt::runMessagesUntil([&] { return quorvel::describeWindow(*reopened).contains(zh("正在分析")); }, 60000))
        << "an unmeasured track from the library is analysed at the next start";
}

// The grid the library file holds for the track titled `title`.
kelvo::Calibration storedCalibration(const juce::String& title) {
    kelvo::LocalLibrary library;
    EXPECT_TRUE(library.load(quorvel::Catalogue::defaultLibraryFile().getFullPathName().toStdString()));
    for (const kelvo::TrackFeatures& r : library.entries)
        if (juce::String::fromUTF8(r.title.c_str()) == title) return r.calibration;
    // Records a failure but lets the caller go on with a default calibration. A caller that checks
    // for inequality could pass on that default, yet the test still fails.
    ADD_FAILURE() << "no record titled " << title;
    return {};
}

// The library's row of the track titled `title`.
int rowTitled(MainComponent& c, const juce::String& title) {
    // Rows here are catalogue positions, which can differ from queue positions, so a row from this
    // function must not be used to select in the queue. The first match wins, and -1 means no such
    // track.
    const std::vector<quorvel::TrackMeta>& tracks = c.getServices().catalogue.tracks();
    for (size_t i = 0; i < tracks.size(); ++i)
        if (juce::String::fromUTF8(tracks[i].title.c_str()) == title) return static_cast<int>(i);
    return -1;
}

// The queue's row of the track titled `title`.
int queueRowTitled(MainComponent& c, const juce::String& title) {
    // A queue may hold a track more than once or not at all: the first such row is returned, or
    // -1.
    const std::vector<quorvel::QueueComponent::Row>& rows = c.getQueue().getRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (juce::String::fromUTF8(rows[i].title.c_str()) == title) return static_cast<int>(i);
    return -1;
}

// The selection is the track the user clicked, not a row: whatever moves it
// to another row, the panel keeps naming it and "应用校准并重建" writes its grid.
TEST_F(WindowActions, CalibrationFollowsTheSelectedTrackWhereverItsRowGoes) {
    placeSeedFiles(2.0);
    const juce::File extra = scratch.file("extra.wav");
    ASSERT_TRUE(qt::writeWav(extra, qt::sine(330.0, kelvo::kEngineRate, static_cast<int>(kelvo::kEngineRate), 2),
                             kelvo::kEngineRate));
    struct Case {
        const char* change;
        std::function<void(MainComponent&)> apply;
    };
    // Both changes add a track the seed did not have, one from a file and one from a cloud list
    // handed in directly. An ASSERT that fails inside a case leaves only its lambda, and the test
    // goes on.
    const Case cases[] = {
        {"an import",
         [&](MainComponent& c) {
             c.addPaths({extra.getFullPathName()});
             ASSERT_TRUE(qt::runMessagesUntil([&] { return !c.getServices().importer.isBusy(); }, 30000));
         }},
        {"a sync merge",
         [](MainComponent& c) {
             quorvel::CloudTrack cloud;
             cloud.fileName = "cloud only.flac";
             cloud.title = "Cloud Only";
             c.getServices().librarySync.adoptCloudLibrary({cloud});
         }},
    };
    double nudge = 10.0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.change);
        // Each case from the seed alone.
        quorvel::Catalogue::defaultLibraryFile().deleteFile();
        // The queue file goes as well as the library, and both before the window opens, because a
        // new window starts from what they hold. The previous case's window was destroyed at the
        // end of its turn.
        quorvel::PlayQueue::fileBeside(quorvel::Catalogue::defaultLibraryFile()).deleteFile();
        auto c = window();
        ASSERT_TRUE(qt::clickButton(c->getQueue().getSeedButton()));
        ASSERT_EQ(rowTitled(*c, velvet), 0);
        c->getQueue().setSelectedRow(0);
        quorvel::SettingsComponent& panel = c->getSettingsPanel();
        // The value differs in each case, 15 and then 20, so a grid left over from the first
        // cannot satisfy the second.
        panel.getNudgeSlider().setValue(nudge += 5.0, juce::dontSendNotification);

        k.apply(*c);
        // The expected row is looked up again on each try, since the change may still be reaching
        // the queue while this waits.
        ASSERT_TRUE(qt::runMessagesUntil([&] { return c->getQueue().getSelectedRow() == queueRowTitled(*c, velvet); }))
            << "the highlight follows the track";
        EXPECT_EQ(panel.getTrackLabelText(), zh("正在校准：") + velvet);
        ASSERT_TRUE(qt::clickButton(panel.getApplyButton()));
        EXPECT_EQ(storedCalibration(velvet).nudge_ms, nudge);
        EXPECT_NE(storedCalibration(glass).nudge_ms, nudge) << "nothing lands on the track now in its old row";
    }
}

TEST_F(WindowActions, OnceTheSelectedTrackIsGoneNothingIsSelectedAndApplyWritesNothing) {
    placeSeedFiles(2.0);
    auto c = window();
    ASSERT_TRUE(qt::clickButton(c->getQueue().getSeedButton()));
    c->getQueue().setSelectedRow(0);
    quorvel::SettingsComponent& panel = c->getSettingsPanel();
    // A pending edit that would show up in the file if apply wrote to the wrong track.
    panel.getNudgeSlider().setValue(42.0, juce::dontSendNotification);
    juce::String error;
    // The track is removed through the services, not through the window, so the window has to
    // learn of it by itself; the wait below gives it time to do so.
    ASSERT_TRUE(c->getServices().removeFromLibrary({c->getServices().catalogue.tracks()[0].identity()}, error))
        << error;

    EXPECT_TRUE(qt::runMessagesUntil([&] { return panel.getTrackLabelText() == zh("未选歌（点队列里的一首歌）"); }))
        << panel.getTrackLabelText();
    EXPECT_EQ(c->getQueue().getSelectedRow(), -1);
    ASSERT_TRUE(qt::clickButton(panel.getApplyButton()));
    EXPECT_FALSE(storedCalibration(glass).manual) << "the track that took its row keeps its own grid";
}

// Background analysis saves records while the user edits the grid: the edits
// stay until applied, whichever track the saved record was for.
TEST_F(WindowActions, GridEditsNotYetAppliedSurviveAnalysisSavingRecords) {
    placeSeedFiles(2.0);
    auto c = window();
    ASSERT_TRUE(qt::clickButton(c->getQueue().getSeedButton()));
    quorvel::SettingsComponent& panel = c->getSettingsPanel();
    const auto editGrid = [&] {
        // The edits are made without notification and never applied, so they exist only in the
        // sliders. Anything that refills the panel from a record would wipe them.
        panel.getOffsetSlider().setValue(-0.125, juce::dontSendNotification);
        panel.getDownbeatSlider().setValue(5.0, juce::dontSendNotification);
    };
    const auto analysed = [&](const juce::String& title) {
        return qt::runMessagesUntil(
            [&] {
                // The row is looked up on each try because an import adds tracks while this waits.
                // Until the new track is in the catalogue the row is -1 and must not be used as an
                // index.
                const int row = rowTitled(*c, title);
                return row >= 0 && c->getServices().catalogue.tracks()[static_cast<size_t>(row)].measured;
            },
            60000);
    };
    const auto expectEditsKept = [&](const juce::String& selected) {
        EXPECT_DOUBLE_EQ(panel.getOffsetSlider().getValue(), -0.125) << selected;
        EXPECT_DOUBLE_EQ(panel.getDownbeatSlider().getValue(), 5.0) << selected;
        EXPECT_EQ(panel.getTrackLabelText(), zh("正在校准：") + selected);
    };

    // A record saved for another track.
    c->getQueue().setSelectedRow(queueRowTitled(*c, velvet));
    editGrid();
    const juce::File other = scratch.file("other kicks.wav");
    ASSERT_TRUE(qt::writeWav(other, kicks(20.0), kelvo::kEngineRate));
    c->addPaths({other.getFullPathName()});
    ASSERT_TRUE(analysed("other kicks"));
    expectEditsKept(velvet);

    // A record saved for the selected track itself, while it is edited.
    const juce::File mine = scratch.file("my kicks.wav");
    ASSERT_TRUE(qt::writeWav(mine, kicks(60.0), kelvo::kEngineRate));
    c->addPaths({mine.getFullPathName()});
    // Waits for the import alone, as the track needs a row before it can be selected. Its analysis
    // must still be running then, which the longer 60 second file allows and the check below
    // confirms.
    ASSERT_TRUE(qt::runMessagesUntil([&] { return !c->getServices().importer.isBusy(); }, 30000));
    c->getQueue().setSelectedRow(queueRowTitled(*c, "my kicks"));
    ASSERT_FALSE(c->getServices().catalogue.tracks()[static_cast<size_t>(rowTitled(*c, "my kicks"))].measured)
        << "the fixture needs the analysis to finish after the selection";
    editGrid();
    ASSERT_TRUE(analysed("my kicks"));
    expectEditsKept("my kicks");
}

// The marker the user clicked on the playing deck stays through play and pause.
TEST_F(WindowActions, TheWaveformMarkerStaysThroughPlayAndPause) {
    placeSeedFiles(20.0);
    auto c = window();
    ASSERT_TRUE(qt::clickButton(c->getQueue().getSeedButton()));
    quorvel::WaveformComponent& waveform = c->getNowDeck().getWaveform();
    ASSERT_TRUE(qt::runMessagesUntil([&] { return waveform.hasPicture(); }, 30000));
    // A quarter of the way across a 20 second track, so the marker stands at about 5 seconds.
    waveform.mouseDown(qt::mouseEventAt(waveform, {4.0f + (waveform.getWidth() - 8) * 0.25f, 10.0f}));
    const double marked = waveform.getMarkerSeconds();
    // Makes sure that there is a marker to lose; otherwise the comparisons below could pass with
    // none set.
    ASSERT_GT(marked, 0.0);

    c->onPlayPause();
    ASSERT_TRUE(qt::runMessagesUntil([&] { return currentTitle(*c) == velvet; }, 30000));
    EXPECT_EQ(waveform.getMarkerSeconds(), marked) << "after play";
    c->onPlayPause();
    ASSERT_FALSE(c->getServices().playback.isPlaying());
    // The condition is never true, so this simply runs the message loop for 1.2 seconds, giving
    // the window's regular refresh time to disturb the marker.
    qt::runMessagesUntil([] { return false; }, 1200);  // two ticks
    EXPECT_EQ(waveform.getMarkerSeconds(), marked) << "after pause";
}

TEST_F(WindowActions, APluginFolderScanShowsInTheBusyBarUntilItEnds) {
    auto c = window();
    c->showPanel(MainComponent::Panel::Effects);
    c->getPluginPanel().scanFolder(juce::File(QUORVEL_TEST_GAIN_VST3).getParentDirectory());
    // Looked at right after the call, before any message has run, so the scan must be announced as
    // it starts.
    EXPECT_TRUE(quorvel::describeWindow(*c).contains(zh("busy: 正在扫描：")));
    ASSERT_TRUE(qt::runMessagesUntil([&] { return !c->getPluginPanel().isScanningFolder(); }, 30000));
    EXPECT_FALSE(quorvel::describeWindow(*c).contains("busy: "));
    // The count is of plugins not known before, so the test needs a folder with exactly one plugin
    // and an empty list of known effects.
    EXPECT_EQ(c->getPluginPanel().getStatusText(), zh("扫描完成：新增 1 个插件。"));
}

}  // namespace
