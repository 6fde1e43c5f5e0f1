/*
 * Puts the palette behind JUCE's colour ids and paints buttons, combo boxes, linear sliders and
 * toggles as flat rounded shapes. The constructor does the set-up: it fills the colour table and
 * loads the embedded typeface, which getTypefaceForFont then hands out. The paint methods keep no
 * state. Where they call findColour, a colour set on a single widget wins over the table; where
 * they name AmbrelColours directly, it does not.
 */
#include "ui/theme/AmbrelLookAndFeel.h"

#include "BinaryData.h"
#include "ui/theme/AmbrelColours.h"

namespace quorvel {

AmbrelLookAndFeel::AmbrelLookAndFeel() {
    using C = AmbrelColours;
    // Pairs of JUCE colour id and palette entry. An id left out keeps the value LookAndFeel_V4
    // gave it.
    const std::pair<int, juce::Colour> slots[] = {
        {juce::ResizableWindow::backgroundColourId, C::background},
        {juce::Label::textColourId, C::text},
        {juce::Label::textWhenEditingColourId, C::text},
        {juce::TextButton::buttonColourId, C::surfaceRaised},
        {juce::TextButton::buttonOnColourId, C::accentDim},
        {juce::TextButton::textColourOffId, C::text},
        {juce::TextButton::textColourOnId, C::text},
        {juce::ComboBox::backgroundColourId, C::surface},
        {juce::ComboBox::textColourId, C::text},
        {juce::ComboBox::outlineColourId, C::line},
        {juce::ComboBox::arrowColourId, C::accent},
        {juce::Slider::backgroundColourId, C::line},
        {juce::Slider::trackColourId, C::accentDim},
        {juce::Slider::thumbColourId, C::accent},
        {juce::Slider::textBoxTextColourId, C::text},
        {juce::Slider::textBoxBackgroundColourId, C::surface},
        {juce::Slider::textBoxOutlineColourId, C::line},
        {juce::ToggleButton::textColourId, C::text},
        {juce::ToggleButton::tickColourId, C::accent},
        {juce::ToggleButton::tickDisabledColourId, C::textDim},
        {juce::TextEditor::backgroundColourId, C::surface},
        {juce::TextEditor::textColourId, C::text},
        {juce::TextEditor::highlightColourId, C::accentDim},
        {juce::TextEditor::outlineColourId, C::line},
        {juce::ListBox::backgroundColourId, C::surface},
        {juce::ListBox::textColourId, C::text},
        {juce::ListBox::outlineColourId, C::line},
        {juce::ScrollBar::thumbColourId, C::accentDim},
        {juce::ScrollBar::backgroundColourId, C::surface},
        {juce::PopupMenu::backgroundColourId, C::surfaceRaised},
        {juce::PopupMenu::textColourId, C::text},
        {juce::PopupMenu::highlightedBackgroundColourId, C::accentDim},
    };
    // These are defaults: findColour reaches them when the component has no colour of its own for
    // the id.
    for (const auto& [id, colour] : slots) setColour(id, colour);

    // Built from font data linked into the program, so it does not depend on the fonts installed.
    // If this yields null, getTypefaceForFont falls back to the base class.
    cjkTypeface = juce::Typeface::createSystemTypefaceFor(BinaryData::wqymicrohei_ttc,
                                                          static_cast<size_t>(BinaryData::wqymicrohei_ttcSize));
}

// The requested name and style are not looked at: once the embedded typeface is loaded, a bold 15
// point title and a plain 12 point hint get the same one.
juce::Typeface::Ptr AmbrelLookAndFeel::getTypefaceForFont(const juce::Font& font) {
    if (cjkTypeface != nullptr) return cjkTypeface;
    return LookAndFeel_V4::getTypefaceForFont(font);
}

void AmbrelLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                             bool highlighted, bool down) {
    juce::Colour colour = background;
    // Pressed is tested first because a button held down by the mouse is normally highlighted as
    // well.
    if (down)
        colour = colour.darker(0.2f);
    else if (highlighted)
        colour = colour.brighter(0.12f);
    const auto bounds = button.getLocalBounds().toFloat();
    // Inset by half a pixel so that the one-pixel outline, which is centred on the edge, covers
    // whole pixels and stays inside the button. A width of 100 gives a box from 0.5 to 99.5, and
    // the stroke fills 0 to 1 and 99 to 100. The clamp keeps a button of zero size from getting a
    // negative box.
    const juce::Rectangle<float> box(bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                                     juce::jmax(0.0f, bounds.getWidth() - 1.0f),
                                     juce::jmax(0.0f, bounds.getHeight() - 1.0f));
    g.setColour(colour);
    g.fillRoundedRectangle(box, 6.0f);
    g.setColour(AmbrelColours::line);
    g.drawRoundedRectangle(box, 6.0f, 1.0f);
}

void AmbrelLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY,
                                     int buttonW, int buttonH, juce::ComboBox& box) {
    g.setColour(box.findColour(juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 6.0f);
    g.setColour(box.findColour(juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(width) - 1.0f, static_cast<float>(height) - 1.0f, 6.0f, 1.0f);
    // Half the arrow's width of 8 is taken off the middle of the button area. With buttonX 70 and
    // buttonW 30 the arrow runs from 81 to 89, around 85.
    const float ax = static_cast<float>(buttonX + buttonW / 2 - 4);
    const float ay = static_cast<float>(buttonY + buttonH / 2 - 2);
    juce::Path arrow;
    arrow.addTriangle(ax, ay, ax + 8.0f, ay, ax + 4.0f, ay + 5.0f);
    g.setColour(box.findColour(juce::ComboBox::arrowColourId));
    g.fillPath(arrow);
}

void AmbrelLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                         float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                         juce::Slider& slider) {
    const bool horizontal = style == juce::Slider::LinearHorizontal;
    // Bars and sliders with two or three values need more than one thumb or another shape, so the
    // base class draws them.
    if (!horizontal && style != juce::Slider::LinearVertical) {
        LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    // A groove 4 pixels thick, centred across the slider: with y 0 and height 30 it lies between
    // 13 and 17.
    const juce::Rectangle<float> track = horizontal ? juce::Rectangle<float>(fx, fy + fh / 2.0f - 2.0f, fw, 4.0f)
                                                    : juce::Rectangle<float>(fx + fw / 2.0f - 2.0f, fy, 4.0f, fh);
    g.setColour(slider.findColour(juce::Slider::backgroundColourId));
    g.fillRoundedRectangle(track, 2.0f);

    // sliderPos is a coordinate in the component, not a length, so the horizontal part subtracts
    // the left edge: x 10 and sliderPos 60 fill 50 pixels. A vertical slider has its low end at
    // the bottom, so withTop keeps the bottom edge and fills from the thumb downwards.
    const juce::Rectangle<float> value =
        horizontal ? juce::Rectangle<float>(fx, track.getY(), juce::jmax(0.0f, sliderPos - fx), 4.0f)
                   : track.withTop(sliderPos);
    g.setColour(slider.findColour(juce::Slider::trackColourId));
    g.fillRoundedRectangle(value, 2.0f);

    const juce::Point<float> centre =
        horizontal ? juce::Point<float>(sliderPos, fy + fh / 2.0f) : juce::Point<float>(fx + fw / 2.0f, sliderPos);
    g.setColour(slider.findColour(juce::Slider::thumbColourId));
    // Drawn last so that it covers the rounded end of the filled part. It reaches 7 pixels to each
    // side of the slider position.
    g.fillEllipse(juce::Rectangle<float>(14.0f, 14.0f).withCentre(centre));
}

void AmbrelLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool, bool) {
    const auto bounds = button.getLocalBounds();
    const int x = bounds.getX(), y = bounds.getY(), width = bounds.getWidth(), height = bounds.getHeight();
    // The box is 18 pixels square and centred vertically: a button 26 high puts it 4 pixels down.
    const juce::Rectangle<float> box(static_cast<float>(x), static_cast<float>(y + (height - 18) / 2), 18.0f, 18.0f);
    g.setColour(AmbrelColours::surfaceRaised);
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(AmbrelColours::line);
    g.drawRoundedRectangle(box, 4.0f, 1.0f);
    if (button.getToggleState()) {
        g.setColour(AmbrelColours::accent);
        // A mark of 10 pixels with 4 on each side fills the 18 of the box.
        g.fillRoundedRectangle(box.getX() + 4.0f, box.getY() + 4.0f, 10.0f, 10.0f, 2.0f);
    }
    g.setColour(button.findColour(juce::ToggleButton::textColourId));
    g.setFont(juce::Font(14.0f));
    // The text starts after the box and a gap of 8 pixels. The clamp gives a very narrow button an
    // empty text area instead of a negative width, and the last argument shortens long text with
    // an ellipsis.
    g.drawText(button.getButtonText(), juce::Rectangle<int>(x + 26, y, juce::jmax(0, width - x - 26), height),
               juce::Justification::centredLeft, true);
}

}  // namespace quorvel
