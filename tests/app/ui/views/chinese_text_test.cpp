#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/support/view_test_support.h"
#include "ui/theme/AmbrelLookAndFeel.h"
#include "ui/views/QueueComponent.h"

namespace qt = quorvel::test;

namespace {

// One character in white, as any view draws text.
juce::Image drawnCharacter(juce::juce_wchar character) {
    juce::Image image(juce::Image::ARGB, 32, 32, true);
    juce::Graphics g(image);
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(20.0f));
    g.drawText(juce::String::charToString(character), image.getBounds(), juce::Justification::centred, false);
    return image;
}

bool sameImage(const juce::Image& a, const juce::Image& b) {
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y)) return false;
    return true;
}

bool blank(const juce::Image& image) { return sameImage(image, juce::Image(juce::Image::ARGB, 32, 32, true)); }

class ChineseText : public ::testing::Test {
protected:
    // The queue's own texts, drawn with whichever face is the default.
    juce::Image queueAsDrawn(juce::LookAndFeel& defaultLook) {
        qt::DefaultLookAndFeel scoped(defaultLook);
        quorvel::QueueComponent queue;  // new, so that no label keeps a face found before
        queue.setLookAndFeel(&lookAndFeel);
        queue.setBounds(0, 0, 600, 200);
        const juce::Image image = qt::render(queue);
        queue.setLookAndFeel(nullptr);
        return image;
    }

    std::vector<juce::juce_wchar> queueCharacters() {
        quorvel::QueueComponent queue;
        const juce::String texts = queue.getAddButton().getButtonText() + queue.getSeedButton().getButtonText();
        std::set<juce::juce_wchar> distinct;
        for (const juce::juce_wchar c : texts)
            if (c > 0x7f) distinct.insert(c);
        return {distinct.begin(), distinct.end()};
    }

    quorvel::AmbrelLookAndFeel lookAndFeel;
    juce::LookAndFeel_V4 frameworkLook;
};

TEST_F(ChineseText, EveryCharacterOfTheQueueHasAGlyphOfItsOwn) {
    const std::vector<juce::juce_wchar> characters = queueCharacters();
    ASSERT_GE(characters.size(), 8u);

    juce::Image missingGlyph;
    {
        qt::DefaultLookAndFeel scoped(frameworkLook);
        missingGlyph = drawnCharacter(characters[0]);
        // Two Chinese characters drawn alike show the framework's face has
        // neither: what it draws is its missing-glyph box.
        ASSERT_TRUE(sameImage(missingGlyph, drawnCharacter(characters[1])))
            << "the framework's face covers Chinese on this machine; the comparison below would show nothing";
    }

    qt::DefaultLookAndFeel scoped(lookAndFeel);
    std::vector<juce::Image> drawn;
    for (const juce::juce_wchar c : characters) {
        drawn.push_back(drawnCharacter(c));
        EXPECT_FALSE(blank(drawn.back())) << "U+" << std::hex << static_cast<int>(c) << " draws nothing";
        EXPECT_FALSE(sameImage(drawn.back(), missingGlyph)) << "U+" << std::hex << static_cast<int>(c);
    }
    for (size_t i = 0; i < drawn.size(); ++i)
        for (size_t j = i + 1; j < drawn.size(); ++j)
            EXPECT_FALSE(sameImage(drawn[i], drawn[j]))
                << "U+" << std::hex << static_cast<int>(characters[i]) << " and U+" << static_cast<int>(characters[j])
                << " look alike";
}

TEST_F(ChineseText, TheQueueDrawsWithTheFaceTheLookAndFeelSupplies) {
    EXPECT_FALSE(sameImage(queueAsDrawn(lookAndFeel), queueAsDrawn(frameworkLook)));
}

}  // namespace
