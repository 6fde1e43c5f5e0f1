// The two demonstration tracks of the seed: reading their records and
// writing their synthesised audio as FLAC files.
#pragma once

#include <string>
#include <vector>

#include "kelvo/track_features.h"

namespace quorvel_demo {

struct DemoTrack {
    std::string filename;  // bare file name, the seed element's "filename"
    kelvo::TrackFeatures record;
};

// Reads a seed file: a JSON array of records, each with a bare "filename",
// a measured beat grid and a positive duration of at most an hour.
bool read_seed(const std::string& seed_path, std::vector<DemoTrack>& tracks, std::string& error);

// Synthesises every track of the seed into `folder`, which must exist, and
// lists the files written.
bool make_demo_tracks(const std::string& seed_path, const std::string& folder, std::vector<std::string>& written,
                      std::string& error);

}  // namespace quorvel_demo
