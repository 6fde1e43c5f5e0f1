#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quorvel {

// A question laid over its parent, which it dims and keeps from clicks, with
// a button to go ahead and one to back out; Escape backs out, and no other
// key reaches what is under it. `ask` returns
// at once and the answer comes later, exactly once. The parent keeps it
// covering its whole area and hidden until asked. Message thread.
class ConfirmOverlay : public juce::Component {
public:
    ConfirmOverlay();

    // A question still open is answered "no" first.
    void ask(const juce::String& question, const juce::String& goAhead, const juce::String& backOut,
             std::function<void(bool goesAhead)> answer);
    bool isAsking() const { return pending != nullptr; }
    const juce::String& getQuestion() const { return question; }
    juce::Button& getGoAheadButton() { return goAheadButton; }
    juce::Button& getBackOutButton() { return backOutButton; }

    // The panel in the middle, where the question and buttons are.
    juce::Rectangle<int> panelBounds() const;

    void paint(juce::Graphics&) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress&) override;

private:
    void finish(bool goesAhead);

    juce::String question;
    std::function<void(bool)> pending;
    juce::TextButton goAheadButton;
    juce::TextButton backOutButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ConfirmOverlay)
};

}  // namespace quorvel
