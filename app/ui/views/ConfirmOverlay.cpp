/*
 * Lays a question panel over a dimmed backdrop and turns a button click or Escape into one call of
 * a stored callback. That callback is also the state: while `pending` is set a question is open,
 * and `finish` empties it, hides the component and only then calls it. Both buttons and Escape end
 * in `finish`, which ignores a second call.
 */
#include "ui/views/ConfirmOverlay.h"

#include "ui/theme/AmbrelColours.h"

namespace quorvel {

namespace {

constexpr int kPanelWidth = 340, kPanelHeight = 130;

}  // namespace

ConfirmOverlay::ConfirmOverlay() {
    setWantsKeyboardFocus(true);
    setInterceptsMouseClicks(true, true);
    goAheadButton.setColour(juce::TextButton::buttonColourId, AmbrelColours::accentDim);
    goAheadButton.onClick = [this] { finish(true); };
    backOutButton.onClick = [this] { finish(false); };
    addAndMakeVisible(goAheadButton);
    addAndMakeVisible(backOutButton);
}

void ConfirmOverlay::ask(const juce::String& text, const juce::String& goAhead, const juce::String& backOut,
                         std::function<void(bool)> answer) {
    if (pending) finish(false);
    question = text;
    // A question asked without a callback still gets one that does nothing, since `finish` returns
    // early on an empty `pending` and the panel would then never hide.
    pending = answer ? std::move(answer) : [](bool) {};
    goAheadButton.setButtonText(goAhead);
    backOutButton.setButtonText(backOut);
    setVisible(true);
    // True also asks for keyboard focus, which Escape needs to reach `keyPressed`.
    toFront(true);
    repaint();
}

juce::Rectangle<int> ConfirmOverlay::panelBounds() const {
    return getLocalBounds().withSizeKeepingCentre(juce::jmin(kPanelWidth, getWidth()),
                                                  juce::jmin(kPanelHeight, getHeight()));
}

void ConfirmOverlay::paint(juce::Graphics& g) {
    g.fillAll(AmbrelColours::background.withAlpha(0.75f));
    const auto panel = panelBounds().toFloat();
    g.setColour(AmbrelColours::surfaceRaised);
    g.fillRoundedRectangle(panel, 8.0f);
    g.setColour(AmbrelColours::line);
    g.drawRoundedRectangle(panel.reduced(0.5f), 8.0f, 1.0f);
    g.setColour(AmbrelColours::text);
    g.setFont(juce::Font(15.0f));
    // In a full-size panel the text gets 130 - 32 - 44 = 54 pixels of height, ending 14 above the
    // 30 pixel buttons.
    g.drawFittedText(question, panelBounds().reduced(16).withTrimmedBottom(44), juce::Justification::centred, 2);
}

void ConfirmOverlay::resized() {
    auto buttons = panelBounds().reduced(16).removeFromBottom(30);
    backOutButton.setBounds(buttons.removeFromRight(90));
    buttons.removeFromRight(10);
    goAheadButton.setBounds(buttons.removeFromRight(90));
}

bool ConfirmOverlay::keyPressed(const juce::KeyPress& key) {
    if (!isAsking()) return false;
    if (key.isKeyCode(juce::KeyPress::escapeKey)) finish(false);
    return true;  // nothing under the question acts on keys while it is asked
}

void ConfirmOverlay::finish(bool goesAhead) {
    if (!pending) return;
    // Taken first: the answer may ask again.
    auto answer = std::move(pending);
    // A moved-from std::function has no specified content, so it is emptied for `isAsking` to be
    // false while the answer runs.
    pending = nullptr;
    setVisible(false);
    answer(goesAhead);
}

}  // namespace quorvel
