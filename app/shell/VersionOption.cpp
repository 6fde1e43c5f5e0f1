/*
 * Answers a version request by comparing each argument after the program name whole, so
 * "--versions" does not count.
 */
#include "shell/VersionOption.h"

#include <cstring>
#include <ostream>

namespace quorvel {

bool answerVersionOption(int argc, const char* const* argv, std::ostream& out) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            out << "Quorvel " << JUCE_APPLICATION_VERSION_STRING << std::endl;
            return true;
        }
    }
    return false;
}

}  // namespace quorvel
