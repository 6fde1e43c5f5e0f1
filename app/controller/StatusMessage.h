#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quorvel {

// A message an action writes over the status line (an import error, a lost
// device) must be readable: it stays until the next message or for at least
// `holdSeconds`, and a lasting one until the next message or a clear. The
// timer's status text takes the line only when no message holds it.
class StatusMessage {
public:
    static constexpr double holdSeconds = 8.0;
    using Clock = std::function<double()>;  // seconds, steady

    StatusMessage();
    explicit StatusMessage(Clock clock);

    void show(const juce::String& text, juce::Label& line, bool lasting = false);
    bool holdsLine() const;
    // Gives the line back at once (the user started or paused).
    void clear() { text = {}; }

private:
    Clock clock;
    juce::String text;
    double shownAt = 0.0;
    bool lasting = false;
};

}  // namespace quorvel
