// make_demo_tracks <folder> [seed_features.json]
// Writes the seed's demonstration tracks into an existing folder.
#include <cstdio>
#include <string>
#include <vector>

#include "demo_tracks.h"

int main(int argc, char** argv) {
    // Exit status 2 means wrong arguments, 1 a failed run.
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_demo_tracks <folder> [seed_features.json]\n");
        return 2;
    }
    const std::string seed_path = argc == 3 ? argv[2] : QUORVEL_SEED_FEATURES_PATH;
    std::vector<std::string> written;
    std::string error;
    // A failed run prints only the error, although tracks finished before it remain in the folder;
    // the "wrote" lines appear only when every track succeeded.
    if (!quorvel_demo::make_demo_tracks(seed_path, argv[1], written, error)) {
        std::fprintf(stderr, "make_demo_tracks: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& path : written) std::printf("wrote %s\n", path.c_str());
    return 0;
}
