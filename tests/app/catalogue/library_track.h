#pragma once

#include <string>

#include "catalogue/TrackMeta.h"

namespace quorvel::test {

// A library track as the library's table and search see it, under /music/.
inline TrackMeta libraryTrack(const char* title, const char* artist, const char* file, double bpm, const char* key,
                              double energy, double duration, bool measured = true, bool missing = false) {
    TrackMeta t;
    t.id = std::string("/music/") + file;
    t.fileName = file;
    t.title = title;
    t.artist = artist;
    t.bpm = bpm;
    t.camelot = key;
    t.energy = energy;
    t.duration = duration;
    t.measured = measured;
    t.missing = missing;
    return t;
}

}  // namespace quorvel::test
