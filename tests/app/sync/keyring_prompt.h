// The Secret Service's unlock prompt as a user meets it on a desktop whose
// keyring is locked: the keyring of the test's own session bus
// (scripts/with-keyring) is locked, gnome-keyring shows its real prompt on
// the test display, and a user at the screen types the password when the
// test says so, or after a while on their own (so a window that blocks
// waiting for the answer still gets it, late). Meanwhile a timer on the
// message thread ticks: the ticks counted while the prompt was up show
// whether the window kept running.
#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>

namespace quorvel::test {

class KeyringPrompt : private juce::Timer {
public:
    // On the message thread.
    KeyringPrompt();
    ~KeyringPrompt() override;

    // Empty when the prompt can be driven here, else why not.
    juce::String problem() const { return whyNot; }
    // Locks the login keyring and starts watching for its prompt.
    bool lock();
    bool shown() const { return isShown; }
    // Tells the user at the screen to type the password now.
    void answer() { answerNow = true; }
    bool answered() const { return isAnswered; }
    // Ticks of a 20 ms timer on the message thread between the prompt's
    // showing and its answer.
    int ticksWhileShown() const { return shownTicks; }

private:
    void timerCallback() override { ++ticks; }
    void watch();

    juce::String whyNot;
    std::thread watcher;
    std::atomic<bool> stop{false}, isShown{false}, answerNow{false}, isAnswered{false};
    std::atomic<int> ticks{0}, shownTicks{0};
};

}  // namespace quorvel::test
