/*
 * Checks how the theme's look-and-feel colours and draws stock controls. Some tests ask it for
 * colours or glyphs directly; others paint into off-screen images and read single pixels at points
 * chosen from the known geometry. The fixture supplies an initialised GUI toolkit and one
 * look-and-feel, which the tests pass or attach explicitly.
 */
#include <gtest/gtest.h>

#include "ui/theme/AmbrelColours.h"
#include "ui/theme/AmbrelLookAndFeel.h"

using quorvel::AmbrelColours;
using quorvel::AmbrelLookAndFeel;

namespace {

class Theme : public ::testing::Test {
protected:
    // Declared before the look-and-feel, so JUCE is initialised before it is built and shut down
    // after it is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    AmbrelLookAndFeel lookAndFeel;
};

TEST_F(Theme, PaletteReachesTheFrameworkSlots) {
    struct Slot {
        int id;
        juce::Colour colour;
    };
    for (const Slot& s : {Slot{juce::ResizableWindow::backgroundColourId, AmbrelColours::background},
                          Slot{juce::TextButton::buttonColourId, AmbrelColours::surfaceRaised},
                          Slot{juce::TextButton::buttonOnColourId, AmbrelColours::accentDim},
                          Slot{juce::ComboBox::arrowColourId, AmbrelColours::accent},
                          Slot{juce::Slider::backgroundColourId, AmbrelColours::line},
                          Slot{juce::ToggleButton::tickDisabledColourId, AmbrelColours::textDim},
                          Slot{juce::ListBox::backgroundColourId, AmbrelColours::surface},
                          Slot{juce::PopupMenu::highlightedBackgroundColourId, AmbrelColours::accentDim}}) {
        EXPECT_EQ(lookAndFeel.findColour(s.id), s.colour) << std::hex << s.id;
    }
    // The loop compares slots with the palette itself and would still pass if a palette colour
    // changed; these two lines pin actual values.
    EXPECT_EQ(AmbrelColours::accent.getARGB(), 0xffe8620au);
    EXPECT_EQ(AmbrelColours::warn.getARGB(), 0xffd9a441u);
}

// Paints the component and its children into a cleared image of its own size; the true passed to
// paintEntireComponent ignores the component's own alpha.
juce::Image render(juce::Component& c) {
    juce::Image image(juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

TEST_F(Theme, ToggleButtonDrawsItsBoxAndTickFromThePalette) {
    juce::ToggleButton toggle("x");
    toggle.setLookAndFeel(&lookAndFeel);
    toggle.setBounds(0, 0, 120, 30);

    const juce::Image off = render(toggle);
    // The 18 x 18 box sits at (0, 6); its middle is raised surface when off.
    EXPECT_EQ(off.getPixelAt(9, 15), AmbrelColours::surfaceRaised);

    toggle.setToggleState(true, juce::dontSendNotification);
    const juce::Image on = render(toggle);
    // The tick covers x 4 to 13 and y 10 to 19, so (9, 15) is inside it, while (2, 15) is in the
    // box but left of the tick.
    EXPECT_EQ(on.getPixelAt(9, 15), AmbrelColours::accent) << "the 10 x 10 tick at box + (4, 4)";
    EXPECT_EQ(on.getPixelAt(2, 15), AmbrelColours::surfaceRaised) << "outside the tick";
    toggle.setLookAndFeel(nullptr);
}

TEST_F(Theme, PressedButtonIsDarkerThanHoveredOne) {
    juce::TextButton button;
    button.setBounds(0, 0, 60, 24);
    juce::Image hovered(juce::Image::ARGB, 60, 24, true), pressed(juce::Image::ARGB, 60, 24, true);
    {
        juce::Graphics g(hovered);
        lookAndFeel.drawButtonBackground(g, button, AmbrelColours::surfaceRaised, true, false);
    }
    {
        juce::Graphics g(pressed);
        lookAndFeel.drawButtonBackground(g, button, AmbrelColours::surfaceRaised, true, true);
    }
    // (30, 12) is the centre of the 60 x 24 button, away from its edges and outline.
    EXPECT_EQ(hovered.getPixelAt(30, 12), AmbrelColours::surfaceRaised.brighter(0.12f));
    EXPECT_EQ(pressed.getPixelAt(30, 12), AmbrelColours::surfaceRaised.darker(0.2f)) << "down wins over highlighted";
}

TEST_F(Theme, ChineseTextHasGlyphs) {
    const juce::Font font(lookAndFeel.getTypefaceForFont(juce::Font(14.0f)));
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, juce::String(juce::CharPointer_UTF8("正在播放")), 0, 0);
    // Four characters must give four glyphs; the loop then asks each for an outline, since a glyph
    // can exist and still draw nothing.
    ASSERT_EQ(glyphs.getNumGlyphs(), 4);
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i) {
        juce::Path outline;
        glyphs.getGlyph(i).createPath(outline);
        EXPECT_FALSE(outline.isEmpty()) << "glyph " << i << " has no outline (a box or nothing)";
    }
}

}  // namespace
