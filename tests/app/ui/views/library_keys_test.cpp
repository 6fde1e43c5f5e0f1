// The library's keys as a window on the display delivers them: to whichever
// part of the view has the keyboard focus, and on to its parents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/support/view_test_support.h"
#include "ui/theme/AmbrelLookAndFeel.h"
#include "ui/views/LibraryComponent.h"

using quorvel::LibraryComponent;
namespace qt = quorvel::test;
using Ids = std::vector<std::string>;

namespace {

quorvel::TrackMeta track(const char* title, double bpm) {
    quorvel::TrackMeta t;
    t.title = title;
    t.fileName = std::string(title) + ".flac";
    t.id = "/music/" + t.fileName;
    t.bpm = bpm;
    t.measured = true;
    return t;
}

class LibraryKeys : public ::testing::Test {
protected:
    LibraryKeys() {
        view.setLookAndFeel(&lookAndFeel);
        view.setTracks(
            {track("Midnight City", 105), track("Strobe", 128), track("City Lights", 122), track("Sunset City", 90)});
        view.onAddToQueue = [this](Ids ids) { added.push_back(std::move(ids)); };
        view.getPlayNextButton().setWantsKeyboardFocus(true);
        view.setBounds(100, 100, 700, 400);
        view.addToDesktop(0);
        view.setVisible(true);
    }
    ~LibraryKeys() override {
        view.removeFromDesktop();
        view.setLookAndFeel(nullptr);
    }

    // Once the window is on the screen it can take the focus.
    bool focus(juce::Component& c) {
        return qt::runMessagesUntil([&] {
            c.grabKeyboardFocus();
            return c.hasKeyboardFocus(false);
        });
    }
    // A key as the window's peer hands it on from the display.
    bool press(const juce::KeyPress& key) { return view.getPeer()->handleKeyPress(key); }
    void type(const juce::String& text) {
        for (const juce::juce_wchar c : text) press(juce::KeyPress(static_cast<int>(c), {}, c));
        ASSERT_TRUE(qt::drainMessages());
    }

    quorvel::AmbrelLookAndFeel lookAndFeel;
    LibraryComponent view;
    std::vector<Ids> added;
};

TEST_F(LibraryKeys, CtrlFFromAnywhereInsideFocusesTheSearchBox) {
    ASSERT_NE(view.getPeer(), nullptr);
    const juce::KeyPress ctrlF('f', juce::ModifierKeys::commandModifier, 0);
    auto& searchBox = view.getSearchBox();
    view.getTable().selectRow(1);  // the button takes the focus only when enabled
    for (juce::Component* from :
         std::initializer_list<juce::Component*>{&view.getTable(), &view.getPlayNextButton(), &searchBox}) {
        if (from != &searchBox) {
            ASSERT_TRUE(focus(*from)) << from->getName();
            EXPECT_FALSE(searchBox.hasKeyboardFocus(true));
        }
        EXPECT_TRUE(press(ctrlF));
        EXPECT_TRUE(searchBox.hasKeyboardFocus(true)) << "from " << from->getName();
    }
    EXPECT_EQ(searchBox.getText(), "") << "Ctrl+F types nothing";

    // The window's own Ctrl+F goes through focusSearch; what was typed is
    // selected, so that typing replaces it.
    type("strobe");
    ASSERT_TRUE(focus(view.getTable()));
    view.focusSearch();
    EXPECT_TRUE(searchBox.hasKeyboardFocus(true));
    EXPECT_EQ(searchBox.getHighlightedText(), "strobe");
}

TEST_F(LibraryKeys, TypingArrowsEnterAndEscapeInTheSearchBox) {
    ASSERT_TRUE(focus(view.getSearchBox()));
    type("city");
    EXPECT_EQ(view.shownIds(),
              (Ids{"/music/Midnight City.flac", "/music/City Lights.flac", "/music/Sunset City.flac"}));

    for (int i = 0; i < 2; ++i) EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::downKey)));
    EXPECT_EQ(view.selectedIds(), (Ids{"/music/City Lights.flac"}));
    EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::upKey)));
    EXPECT_EQ(view.selectedIds(), (Ids{"/music/Midnight City.flac"}));
    EXPECT_TRUE(view.getSearchBox().hasKeyboardFocus(true)) << "the focus stays in the box";
    EXPECT_EQ(view.getSearchBox().getText(), "city");

    EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(added, (std::vector<Ids>{{"/music/Midnight City.flac"}}));

    EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_TRUE(qt::drainMessages());
    EXPECT_EQ(view.getSearchBox().getText(), "");
    EXPECT_EQ(view.shownIds().size(), 4u);
    EXPECT_EQ(view.selectedIds(), (Ids{"/music/Midnight City.flac"})) << "the selection outlives the search";

    // In the table, Enter queues the selection there.
    ASSERT_TRUE(focus(view.getTable()));
    EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::downKey)));
    EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::returnKey)));
    EXPECT_EQ(added.back(), (Ids{"/music/Strobe.flac"}));
}

}  // namespace
