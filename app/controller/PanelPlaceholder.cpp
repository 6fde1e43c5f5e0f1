/*
 * Shows one dim, top-centred text on a rounded background. The text is set once, at construction;
 * resized() keeps the label 12 pixels inside the area paint() fills, so the words stay clear of
 * its edges.
 */
#include "controller/PanelPlaceholder.h"

#include "ui/theme/AmbrelColours.h"

namespace quorvel {

PanelPlaceholder::PanelPlaceholder(const juce::String& text) {
    label.setText(text, juce::dontSendNotification);
    label.setFont(juce::Font(13.0f));
    label.setColour(juce::Label::textColourId, AmbrelColours::textDim);
    label.setJustificationType(juce::Justification::centredTop);
    addAndMakeVisible(label);
}

void PanelPlaceholder::paint(juce::Graphics& g) {
    g.setColour(AmbrelColours::surface);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 6.0f);
}

void PanelPlaceholder::resized() { label.setBounds(getLocalBounds().reduced(12)); }

}  // namespace quorvel
