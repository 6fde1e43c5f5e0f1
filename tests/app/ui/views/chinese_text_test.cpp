/*
 * Checks by comparing pixels that the Chinese texts of the queue and library views come out as
 * real glyphs. Texts are gathered from live components and reduced to distinct characters, which
 * are then drawn one at a time and compared with an empty image, the missing-glyph box and one
 * another. Two further tests draw a whole view under two default looks and expect different
 * pictures. The scoped default look decides which face a plain font finds, so it has to be in
 * place before anything is drawn.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/support/view_test_support.h"
#include "ui/theme/AmbrelLookAndFeel.h"
#include "ui/theme/Zh.h"
#include "ui/views/LibraryComponent.h"
#include "ui/views/QueueComponent.h"

namespace qt = quorvel::test;

namespace {

// One character in white, as any view draws text.
juce::Image drawnCharacter(juce::juce_wchar character) {
    // Starts out transparent with no background painted, so a character without any ink leaves it
    // equal to the empty image in blank(), which must have the same 32 by 32 size.
    juce::Image image(juce::Image::ARGB, 32, 32, true);
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(20.0f));
    g.drawText(juce::String::charToString(character), image.getBounds(), juce::Justification::centred, false);
    return image;
}

// Goes by the size of the first image and does not compare sizes; an empty first image equals
// anything.
bool sameImage(const juce::Image& a, const juce::Image& b) {
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y)) return false;
    return true;
}

bool blank(const juce::Image& image) { return sameImage(image, juce::Image(juce::Image::ARGB, 32, 32, true)); }

// Sorted by code point with duplicates removed, so that a character used in two texts is not later
// reported as looking like itself. Punctuation outside ASCII, such as "…", is kept.
std::vector<juce::juce_wchar> nonAscii(const juce::String& texts) {
    std::set<juce::juce_wchar> distinct;
    for (const juce::juce_wchar c : texts)
        if (c > 0x7f) distinct.insert(c);
    return {distinct.begin(), distinct.end()};
}

// One track in each analysed state, for the texts of the "分析" cells.
std::vector<quorvel::TrackMeta> tracksInEveryState() {
    // Track 1 is measured and track 2 missing; 0 and 3 stay as they are. Track 3 becomes the one
    // under analysis through its id, "/music/3.wav", in libraryCharacters().
    std::vector<quorvel::TrackMeta> tracks(4);
    for (size_t i = 0; i < tracks.size(); ++i) tracks[i].id = "/music/" + std::to_string(i) + ".wav";
    tracks[1].measured = true;
    tracks[2].missing = true;
    return tracks;
}

class ChineseText : public ::testing::Test {
protected:
    // The queue's own texts, drawn with whichever face is the default.
    juce::Image queueAsDrawn(juce::LookAndFeel& defaultLook) {
        // The component's own look is the same in both calls, so a difference between two pictures
        // comes from the default look alone.
        qt::DefaultLookAndFeel scoped(defaultLook);
        quorvel::QueueComponent queue;  // new, so that no label keeps a face found before
        queue.setLookAndFeel(&lookAndFeel);
        queue.setBounds(0, 0, 600, 200);
        const juce::Image image = qt::render(queue);
        queue.setLookAndFeel(nullptr);
        return image;
    }

    // The library's title header as drawn with whichever face is the default.
    juce::Image libraryHeaderAsDrawn(juce::LookAndFeel& defaultLook) {
        qt::DefaultLookAndFeel scoped(defaultLook);
        quorvel::LibraryComponent library;
        library.setLookAndFeel(&lookAndFeel);
        library.setBounds(0, 0, 700, 300);
        const juce::Image image = qt::render(library);
        library.setLookAndFeel(nullptr);
        // The title's header, where only Chinese is written.
        auto& header = library.getTable().getHeader();
        const auto title = header.getColumnPosition(0).withHeight(header.getHeight());
        // The column's position is relative to the header, so the header's place in the table and
        // the table's place in the view are added to find it in the picture. The copy holds just
        // the cut-out pixels.
        return image.getClippedImage(title + header.getPosition() + library.getTable().getPosition()).createCopy();
    }

    std::vector<juce::juce_wchar> queueCharacters() {
        quorvel::QueueComponent queue;
        return nonAscii(queue.getAddButton().getButtonText() + queue.getSeedButton().getButtonText());
    }

    // Headers, search box, button, count, menu, the question and every
    // analysed state.
    std::vector<juce::juce_wchar> libraryCharacters() {
        quorvel::LibraryComponent library;
        library.setTracks(tracksInEveryState());
        // Half done for track 3 and a negative value for the others, which gives the state column
        // its text for a running analysis.
        library.analysisProgress = [](const std::string& id) { return id == "/music/3.wav" ? 0.5 : -1.0; };
        juce::String texts = library.getSearchBox().getTextToShowWhenEmpty() +
                             library.getPlayNextButton().getButtonText() + library.getCountLabel().getText();
        auto& header = library.getTable().getHeader();
        for (int i = 0; i < header.getNumColumns(true); ++i) {
            // Column ids are not positions: names and cell texts are asked for by id.
            const int column = header.getColumnIdOfIndex(i, true);
            texts += header.getColumnName(column);
            for (int row = 0; row < library.getNumRows(); ++row) texts += library.getCellText(row, column);
        }
        // The menu and the delete question are about the selected tracks, so a row is selected
        // before either is asked for.
        library.getTable().selectRow(0);
        const juce::PopupMenu menu = library.createContextMenu();
        for (juce::PopupMenu::MenuItemIterator item(menu); item.next();) texts += item.getItem().text;
        library.deleteKeyPressed(0);  // the question, laid over the view
        auto& confirmation = library.getConfirmation();
        texts += confirmation.getQuestion() + confirmation.getGoAheadButton().getButtonText() +
                 confirmation.getBackOutButton().getButtonText();
        // Filtering comes last because it changes the rows and the count's wording; the label is
        // read a second time for that. The change reaches the view through the message loop, hence
        // the draining.
        library.getSearchBox().setText("x", true);
        qt::drainMessages();
        texts += library.getCountLabel().getText();
        return nonAscii(texts);
    }

    // Each character draws a glyph of its own, not the framework's
    // missing-glyph box.
    void expectOwnGlyphs(const std::vector<juce::juce_wchar>& characters) {
        // The probes for the missing-glyph box are taken from the range U+4E00 to U+9FFF, since
        // the framework's face may well have punctuation such as "…".
        std::vector<juce::juce_wchar> ideographs;
        std::copy_if(characters.begin(), characters.end(), std::back_inserter(ideographs),
                     [](juce::juce_wchar c) { return c >= 0x4e00 && c <= 0x9fff; });
        ASSERT_GE(ideographs.size(), 2u);
        juce::Image missingGlyph;
        {
            // The inner block ends this default before the app's look is installed below.
            qt::DefaultLookAndFeel scoped(frameworkLook);
            missingGlyph = drawnCharacter(ideographs[0]);
            // Two Chinese characters drawn alike show the framework's face has
            // neither: what it draws is its missing-glyph box.
            ASSERT_TRUE(sameImage(missingGlyph, drawnCharacter(ideographs[1])))
                << "the framework's face covers Chinese on this machine; the comparison below would show nothing";
        }

        qt::DefaultLookAndFeel scoped(lookAndFeel);
        std::vector<juce::Image> drawn;
        for (const juce::juce_wchar c : characters) {
            drawn.push_back(drawnCharacter(c));
            EXPECT_FALSE(blank(drawn.back())) << "U+" << std::hex << static_cast<int>(c) << " draws nothing";
            EXPECT_FALSE(sameImage(drawn.back(), missingGlyph)) << "U+" << std::hex << static_cast<int>(c);
        }
        // Compares every pair once, 28 for eight characters. This also catches a missing-glyph box
        // that differs from the framework's, as it would be drawn alike for several characters.
        for (size_t i = 0; i < drawn.size(); ++i)
            for (size_t j = i + 1; j < drawn.size(); ++j)
                EXPECT_FALSE(sameImage(drawn[i], drawn[j]))
                    << "U+" << std::hex << static_cast<int>(characters[i]) << " and U+"
                    << static_cast<int>(characters[j]) << " look alike";
    }

    quorvel::AmbrelLookAndFeel lookAndFeel;
    juce::LookAndFeel_V4 frameworkLook;
};

TEST_F(ChineseText, EveryCharacterOfTheQueueHasAGlyphOfItsOwn) {
    const std::vector<juce::juce_wchar> characters = queueCharacters();
    ASSERT_GE(characters.size(), 8u);
    expectOwnGlyphs(characters);
}

TEST_F(ChineseText, EveryCharacterOfTheLibraryHasAGlyphOfItsOwn) {
    // The list below guards the gathering: a text that libraryCharacters() failed to reach would
    // otherwise go unchecked without notice. Characters are looked up singly, so neither their
    // order nor the text they came from matters.
    const std::vector<juce::juce_wchar> characters = libraryCharacters();
    for (const char* expected : {"标题艺人调性能量时长分析", "搜索标题、艺人或文件名", "下一首播放", "显示首",
                                 "加入队列从曲库删除…", "已分析未分析缺失分析中", "从曲库删除首曲目？取消"}) {
        for (const juce::juce_wchar c : quorvel::zh(expected))
            EXPECT_NE(std::find(characters.begin(), characters.end(), c), characters.end())
                << "U+" << std::hex << static_cast<int>(c) << " is not among the texts gathered";
    }
    expectOwnGlyphs(characters);
}

TEST_F(ChineseText, TheQueueDrawsWithTheFaceTheLookAndFeelSupplies) {
    EXPECT_FALSE(sameImage(queueAsDrawn(lookAndFeel), queueAsDrawn(frameworkLook)));
}

TEST_F(ChineseText, TheLibraryHeaderDrawsWithTheFaceTheLookAndFeelSupplies) {
    const juce::Image ours = libraryHeaderAsDrawn(lookAndFeel), framework = libraryHeaderAsDrawn(frameworkLook);
    // Two empty cut-outs would count as the same image, so the size is checked first to tell a
    // misplaced cut from a wrong face.
    ASSERT_GT(ours.getHeight(), 10);
    ASSERT_GT(ours.getWidth(), 40);
    EXPECT_FALSE(sameImage(ours, framework));
}

}  // namespace
