#pragma once

#include <string>

#include "catalogue/TrackMeta.h"
#include "kelvo/library.h"

namespace quorvel {

// The last part of a path, as a file name.
std::string fileNamePart(const std::string& path);

// The display fields follow the record; a record without a title shows its
// file name. The duration is the caller's: decoded audio knows it better.
void showRecord(TrackMeta& t, const kelvo::TrackFeatures& r);

// A catalogue track for a record of the library file. A record stored under
// a bare file name (a track known from the cloud whose file was never
// imported) is a placeholder: no file is looked up or opened by that name.
TrackMeta metaFromRecord(const kelvo::TrackFeatures& r);

// The store keeps parts of an earlier record (a manual calibration) when a
// record comes in again; the catalogue shows what the file will hold.
void storeInLibrary(kelvo::LocalLibrary& library, TrackMeta& t);

}  // namespace quorvel
