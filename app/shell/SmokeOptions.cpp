#include "shell/SmokeOptions.h"

#include <limits>

namespace quorvel {

namespace {

bool parsePositiveWholeNumber(const juce::String& text, int& value) {
    if (text.isEmpty() || !text.containsOnly("0123456789")) return false;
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
        if (arguments[i] != "--smoke") continue;
        options = SmokeOptions{};
        options.requested = true;
        if (i + 2 >= arguments.size()) {
            options.error = "usage: --smoke <folder> <seconds>";
            continue;
        }
        options.folder = arguments[i + 1];
        if (!parsePositiveWholeNumber(arguments[i + 2], options.seconds))
            options.error = "the seconds must be a positive whole number, not \"" + arguments[i + 2] + "\"";
    }
    return options;
}

}  // namespace quorvel
