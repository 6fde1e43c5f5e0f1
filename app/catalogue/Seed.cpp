/*
 * Imports the seed's tracks by matching the embedded JSON records against files on disk. Each
 * record names a file. If that file lies in the folder, the catalogue imports it first, and the
 * record is then laid over the track this made, because the record needs the track's decoded
 * length and id. Elements that fail a step are skipped without a report, so a partly filled folder
 * still yields what it has.
 */
#include "catalogue/Seed.h"

#include <algorithm>

#include "BinaryData.h"
#include "catalogue/Catalogue.h"
#include "kelvo/json.h"

namespace quorvel {

namespace {

// The seed's records read like any other: through the record's own reader,
// over the seed's defaults (a seed element counts as measured unless it says
// otherwise, and keeps the decoded length unless it states one).
kelvo::TrackFeatures seedRecord(const kelvo::Json& element, const TrackMeta& track) {
    kelvo::TrackFeatures f;
    f.duration_s = track.duration;
    f.has_bpm = true;
    f.analyser_version = 2;
    kelvo::TrackFeatures::from_json(element, f);
    // Set after the parse, so the track's own id replaces whatever path the element carried.
    f.path = track.id;
    return f;
}

}  // namespace

juce::String seedJson() {
    return juce::String::fromUTF8(BinaryData::seed_features_json, BinaryData::seed_features_jsonSize);
}

juce::Array<juce::File> seedFolders() {
    const juce::File home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    return {juce::File::getSpecialLocation(juce::File::userMusicDirectory),
            home.getChildFile("workspace").getChildFile("user").getChildFile("files")};
}

int importSeed(Catalogue& catalogue, const juce::String& seedJsonText, const juce::File& folder) {
    kelvo::Json seed;
    std::string parseError;
    if (!kelvo::json_parse(seedJsonText.toStdString(), seed, parseError) || !seed.is_array()) return 0;
    int count = 0;
    for (const kelvo::Json& element : seed.items) {
        const kelvo::Json* pathValue = element.find("path");
        if (pathValue == nullptr || !pathValue->is_string() || pathValue->str.empty()) continue;
        const std::string& path = pathValue->str;
        const juce::File file = folder.getChildFile(juce::String::fromUTF8(path.c_str()));
        if (!file.existsAsFile()) continue;
        juce::String error;
        if (!catalogue.importFile(file, error)) continue;

        // Fetched after the import, so the new track is in the list.
        const std::vector<TrackMeta>& tracks = catalogue.tracks();
        const auto track =
            std::find_if(tracks.begin(), tracks.end(), [&](const TrackMeta& t) { return t.fileName == path; });
        // Counts adopted records, not imported files: a track whose record is refused adds
        // nothing.
        if (track != tracks.end() && catalogue.adoptRecord(path, seedRecord(element, *track))) ++count;
    }
    return count;
}

int importSeedFromFolders(Catalogue& catalogue, const juce::Array<juce::File>& candidates) {
    // Folders are not combined: if the first gives 0 and the second 2, the result is 2 and later
    // ones go untried.
    for (const juce::File& folder : candidates)
        if (const int count = importSeed(catalogue, seedJson(), folder); count > 0) return count;
    return 0;
}

}  // namespace quorvel
