// "--help" or "-h" as a tool's only argument: the tool prints its usage on
// standard output and exits 0 (a wrong command line prints it on standard
// error and exits 2).
#pragma once

#include <cstring>

namespace kelvo_tools {

inline bool asks_for_help(int argc, char** argv) {
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

}  // namespace kelvo_tools
