#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quorvel::test {

// The component and its children as they would appear on screen.
juce::Image render(juce::Component& component);
// Pixels of exactly `colour` inside `area`.
int countPixels(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour);

// Runs the message loop until `done` holds or `maxMs` have passed; returns
// whether `done` held.
bool runMessagesUntil(const std::function<bool()>& done, int maxMs = 10000);
// Dispatches every message posted so far; false if they were not all
// dispatched in time.
bool drainMessages();
// A click on a button as a user's would arrive (through the message loop);
// false if it never did.
bool clickButton(juce::Button& button);

// A mouse event at `position` in `component`'s coordinates, with the left
// button down unless told otherwise (a wheel turns with none down).
juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position,
                              juce::ModifierKeys mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));

// Text is drawn with the typeface the default look-and-feel supplies, and
// fonts keep the face they found first: this sets the default for its
// lifetime and forgets the faces found before, both ways.
class DefaultLookAndFeel {
public:
    explicit DefaultLookAndFeel(juce::LookAndFeel& lookAndFeel);
    ~DefaultLookAndFeel();

    DefaultLookAndFeel(const DefaultLookAndFeel&) = delete;
    DefaultLookAndFeel& operator=(const DefaultLookAndFeel&) = delete;
};

}  // namespace quorvel::test
