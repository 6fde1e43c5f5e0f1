/*
 * Converts between library records and the tracks shown in the catalogue. Both ways end in
 * `showRecord`, so the display fields are derived from a record in one place.
 */
#include "catalogue/CatalogueRecords.h"

#include <juce_core/juce_core.h>

#include "media/DecodeForEngine.h"

namespace quorvel {

std::string fileNamePart(const std::string& path) {
    return juce::File::createFileWithoutCheckingPath(juce::String::fromUTF8(path.c_str())).getFileName().toStdString();
}

void showRecord(TrackMeta& t, const kelvo::TrackFeatures& r) {
    t.features = r;
    t.takeSummaryFromFeatures();
    if (t.title.empty()) t.title = t.fileName;
}

TrackMeta metaFromRecord(const kelvo::TrackFeatures& r) {
    TrackMeta t;
    t.fileName = fileNamePart(r.path);
    // Falls back to the title when the path yields no name.
    if (t.fileName.empty()) t.fileName = fileNamePart(r.title);
    showRecord(t, r);
    t.duration = r.duration_s;
    const juce::String path = juce::String::fromUTF8(r.path.c_str());
    t.missing = true;
    // A home-relative "~/..." is a file name's trick, not a stored path.
    if (juce::File::isAbsolutePath(path) && !path.startsWithChar('~')) {
        // Otherwise the id stays empty, which also keeps the track out of background analysis.
        t.id = r.path;
        t.missing = !isRegularFile(juce::File(path));
    }
    return t;
}

void storeInLibrary(kelvo::LocalLibrary& library, TrackMeta& t) {
    library.add_or_update(t.features);
    // Read back from the store rather than kept from `t`, since the stored record may differ from
    // the one passed in.
    showRecord(t, *library.find(t.features.path));
}

}  // namespace quorvel
