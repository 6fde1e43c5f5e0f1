#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quorvel {

// A one-line text box that offers each key to its owner before editing with
// it, so that keys meant for a list below it (arrows, Enter) reach the list
// while the user types. Message thread.
class SearchField : public juce::TextEditor {
public:
    // True when the owner used the key; the box then leaves it alone.
    std::function<bool(const juce::KeyPress&)> takesKey;

    bool keyPressed(const juce::KeyPress& key) override {
        if (takesKey && takesKey(key)) return true;
        return juce::TextEditor::keyPressed(key);
    }
};

}  // namespace quorvel
