#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvel {

// The place of a side panel whose feature this build does not have yet: it
// says so instead of showing nothing.
class PanelPlaceholder : public juce::Component {
public:
    explicit PanelPlaceholder(const juce::String& text);
    void paint(juce::Graphics& g) override;
    void resized() override;
    juce::String getText() const { return label.getText(); }

private:
    juce::Label label;
};

}  // namespace quorvel
