#include "shell/SmokeOptions.h"

namespace quorvel {

SmokeOptions SmokeOptions::parse(const juce::String& commandLine) {
    juce::StringArray tokens;
    tokens.addTokens(commandLine, true);  // quoted strings stay one token, quotes kept
    SmokeOptions options;
    for (int i = 0; i < tokens.size(); ++i) {
        if (tokens[i] == "--smoke" && i + 2 < tokens.size()) {
            options.folder = tokens[i + 1];
            options.seconds = tokens[i + 2].getIntValue();
        }
    }
    return options;
}

}  // namespace quorvel
