/*
 * Turns the command line into smoke-run options, reporting bad input through the error text while
 * requested stays set.
 */
#include "shell/SmokeOptions.h"

#include <limits>

namespace quorvel {

namespace {

bool parsePositiveWholeNumber(const juce::String& text, int& value) {
    if (text.isEmpty() || !text.containsOnly("0123456789")) return false;
    // Leading zeros go first so that the length limit counts significant digits: "007" gives 7,
    // "000" is refused, and ten digits at most fit int64 before the int check.
    const juce::String digits = text.trimCharactersAtStart("0");
    if (digits.isEmpty() || digits.length() > 10) return false;
    const juce::int64 n = digits.getLargeIntValue();
    if (n > std::numeric_limits<int>::max()) return false;
    value = static_cast<int>(n);
    return true;
}

}  // namespace

SmokeOptions SmokeOptions::parse(const juce::StringArray& arguments) {
    SmokeOptions options;
    for (int i = 0; i < arguments.size(); ++i) {
        const bool seed = arguments[i] == "--smoke";
        if (!seed && arguments[i] != "--smoke-library") continue;
        // Starting afresh at each flag makes the last one win, with no folder or error left over
        // from an earlier one.
        options = SmokeOptions{};
        options.requested = true;
        options.library = !seed;
        const int secondsAt = seed ? i + 2 : i + 1;
        if (secondsAt >= arguments.size()) {
            options.error = seed ? "usage: --smoke <folder> <seconds>" : "usage: --smoke-library <seconds>";
            continue;
        }
        if (seed) options.folder = arguments[i + 1];
        if (!parsePositiveWholeNumber(arguments[secondsAt], options.seconds))
            options.error = "the seconds must be a positive whole number, not \"" + arguments[secondsAt] + "\"";
    }
    return options;
}

}  // namespace quorvel
