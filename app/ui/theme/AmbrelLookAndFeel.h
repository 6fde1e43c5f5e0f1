#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvel {

// The application's flat, rounded look on the dark palette. It also supplies
// a typeface that covers Chinese, which the framework cannot find by itself.
class AmbrelLookAndFeel : public juce::LookAndFeel_V4 {
public:
    AmbrelLookAndFeel();

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& background, bool highlighted,
                              bool down) override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override;
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font&) override;

private:
    juce::Typeface::Ptr cjkTypeface;
};

}  // namespace quorvel
