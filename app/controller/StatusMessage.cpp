/*
 * Remembers the last message and when it was shown; holdsLine() works out expiry from the clock at
 * each call.
 */
#include "controller/StatusMessage.h"

namespace quorvel {

StatusMessage::StatusMessage() : StatusMessage([] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }) {}

StatusMessage::StatusMessage(Clock clock_) : clock(std::move(clock_)) {}

void StatusMessage::show(const juce::String& text_, juce::Label& line, bool lasting_) {
    text = text_;
    lasting = lasting_;
    shownAt = clock();
    line.setText(text, juce::dontSendNotification);
}

bool StatusMessage::holdsLine() const {
    // A cleared message holds nothing, even if `lasting` is still set from it.
    if (text.isEmpty()) return false;
    return lasting || clock() - shownAt < holdSeconds;
}

}  // namespace quorvel
