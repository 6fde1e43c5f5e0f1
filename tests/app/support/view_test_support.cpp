#include "app/support/view_test_support.h"

#include <chrono>
#include <memory>

namespace quorvel::test {

juce::Image render(juce::Component& component) {
    juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g(image);
    // The image starts transparent, and true leaves the component's own alpha out of the drawing.
    component.paintEntireComponent(g, true);
    return image;
}

int countPixels(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour) {
    // Pixels outside the image read as transparent black and would be counted when that is the
    // colour sought.
    const auto inside = area.getIntersection(image.getBounds());
    int count = 0;
    for (int y = inside.getY(); y < inside.getBottom(); ++y)
        for (int x = inside.getX(); x < inside.getRight(); ++x)
            if (image.getPixelAt(x, y) == colour) ++count;
    return count;
}

bool runMessagesUntil(const std::function<bool()>& done, int maxMs) {
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    // The condition comes before the clock, so one that already holds succeeds even with maxMs at
    // 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= giveUpAt) return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    return true;
}

bool drainMessages() {
    // Messages are dispatched in the order posted: once this one ran, all
    // posted before it have. It may outlive a wait that gave up.
    auto reached = std::make_shared<bool>(false);
    juce::MessageManager::callAsync([reached] { *reached = true; });
    return runMessagesUntil([&] { return *reached; });
}

namespace {

struct ClickSeen : juce::Button::Listener {
    void buttonClicked(juce::Button*) override { seen = true; }
    bool seen = false;
};

}  // namespace

bool clickButton(juce::Button& button) {
    ClickSeen listener;
    button.addListener(&listener);
    // A click may take its own button away (a row's remove or move button
    // rebuilds the rows): the listener is left only on a button still there.
    juce::Component::SafePointer<juce::Button> clicked(&button);
    button.triggerClick();
    const bool arrived = runMessagesUntil([&] { return listener.seen; });
    if (clicked != nullptr) clicked->removeListener(&listener);
    return arrived;
}

juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods) {
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false);
}

DefaultLookAndFeel::DefaultLookAndFeel(juce::LookAndFeel& lookAndFeel) {
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
    juce::Typeface::clearTypefaceCache();
}

// nullptr brings back JUCE's built-in look-and-feel, not the one set before, so these objects do
// not nest.
DefaultLookAndFeel::~DefaultLookAndFeel() {
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    juce::Typeface::clearTypefaceCache();
}

}  // namespace quorvel::test
