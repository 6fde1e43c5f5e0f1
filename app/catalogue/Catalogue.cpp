// The catalogue's library file, its imports and the records that reach it.
#include <algorithm>

#include "catalogue/Catalogue.h"

#include "catalogue/CatalogueRecords.h"
#include "catalogue/FileTags.h"
#include "files/SetAside.h"
#include "kelvo/engine_rate.h"
#include "kelvo/json.h"
#include "media/DecodeForEngine.h"

namespace quorvel {

namespace {

// Why the library file cannot be read, or empty when it can; an absent file
// reads as an empty library.
juce::String whyUnreadable(const juce::File& file) {
    if (!file.exists()) return {};
    if (!isRegularFile(file)) return file.getFileName() + " is not a regular file";
    if (!juce::FileInputStream(file).openedOk()) return file.getFileName() + " cannot be opened for reading";
    return {};
}

bool writeLibrary(const kelvo::LocalLibrary& library, const juce::File& file, const juce::File& keepOff,
                  juce::String& error) {
    if (file == keepOff) {
        error = "not writing " + file.getFullPathName() + ": it holds an unreadable library kept for the user";
        return false;
    }
    file.getParentDirectory().createDirectory();
    if (library.save(file.getFullPathName().toStdString())) return true;
    error = "cannot write the library file " + file.getFullPathName();
    return false;
}

}  // namespace

Catalogue::Catalogue(juce::AudioFormatManager& formats_) : formats(formats_) {}

juce::File Catalogue::defaultLibraryFile() {
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Quorvel")
        .getChildFile("library.json");
}

bool Catalogue::loadLibrary(const juce::File& file, juce::String& error) {
    libraryPath = file;
    unusableKeptAt = juce::File();
    error = whyUnreadable(file);
    if (error.isEmpty()) {
        std::string why;
        std::string warning;
        if (records.load(file.getFullPathName().toStdString(), why, warning)) {
            // JUCE's log: standard error, as the application keeps no log file.
            if (!warning.empty())
                juce::Logger::writeToLog(file.getFullPathName() + ": " + juce::String::fromUTF8(warning.c_str()) +
                                         "; read as they are, written escaped at the next save");
            std::vector<TrackMeta> loaded;
            for (const kelvo::TrackFeatures* r : records.all()) loaded.push_back(metaFromRecord(*r));
            const auto held = lock();
            rows = std::move(loaded);
            return true;
        }
        error = file.getFileName() + " is not a JSON array of track records";
    }
    // The next save would put the catalogue in its place: its bytes go aside
    // first, or, where they cannot, stay and are never written over.
    unusableKeptAt = libraryInMemory ? juce::File() : setAside(file);
    if (unusableKeptAt == juce::File()) unusableKeptAt = file;
    return false;
}

bool Catalogue::saveLibrary(const juce::File& file, juce::String& error) {
    if (libraryInMemory) return true;
    libraryPath = file;
    return writeLibrary(records, file, unusableKeptAt, error);
}

bool Catalogue::writeLibraryFile(const kelvo::LocalLibrary& updated, juce::String& error) const {
    return libraryInMemory || libraryPath == juce::File() || writeLibrary(updated, libraryPath, unusableKeptAt, error);
}

bool Catalogue::recordCalibration(int row, double firstBeatOffsetSec, double bpmScale, double nudgeMs, int downbeatBeat,
                                  juce::String& error) {
    if (row < 0 || static_cast<size_t>(row) >= rows.size()) {
        error = "no track at row " + juce::String(row);
        return false;
    }
    kelvo::TrackFeatures calibrated = rows[static_cast<size_t>(row)].features;
    calibrated.calibration = {true, firstBeatOffsetSec, bpmScale, nudgeMs, downbeatBeat};
    // The store's update keeps an earlier manual grid against a re-analysis;
    // a calibration is the user's latest word and replaces the record whole.
    if (!storeWhole(calibrated, error)) return false;
    const auto held = lock();
    for (TrackMeta& t : rows)
        if (t.features.path == calibrated.path) t.features = calibrated;
    return true;
}

bool Catalogue::storeWhole(const kelvo::TrackFeatures& record, juce::String& error) {
    // Memory changes only once the file holds it.
    kelvo::LocalLibrary updated = records;
    if (kelvo::TrackFeatures* stored = updated.find_mut(record.path))
        *stored = record;
    else
        updated.entries.push_back(record);
    if (!writeLibraryFile(updated, error)) return false;
    const auto held = lock();
    records = std::move(updated);
    return true;
}

bool Catalogue::importFile(const juce::File& file, juce::String& error) {
    ProbedFile probed;
    return probeImport(file, probed, error) && addProbed(probed, error);
}

// The file name keys re-import, the seed and sync: a second file of the same
// name would be taken for the first everywhere. Caller holds the catalogue
// lock. True when `file` may go in (`already` when it is in).
bool Catalogue::nameFreeFor(const juce::File& file, bool& already, juce::String& error) const {
    const std::string path = file.getFullPathName().toStdString();
    const std::string fileName = file.getFileName().toStdString();
    already = false;
    for (const TrackMeta& t : rows) {
        if (t.fileName != fileName || t.missing) continue;
        if (t.id == path) {
            already = true;
            return true;
        }
        error = "a different file named " + file.getFileName() +
                " is already in the catalogue: " + juce::String::fromUTF8(t.id.c_str()) +
                "; not imported: " + file.getFullPathName();
        return false;
    }
    return true;
}

bool Catalogue::probeImport(const juce::File& file, ProbedFile& probed, juce::String& error) const {
    if (!file.existsAsFile()) {
        error = "file not found: " + file.getFullPathName();
        return false;
    }
    probed.file = file;
    {
        const auto held = lock();
        if (!nameFreeFor(file, probed.alreadyIn, error)) return false;
        if (probed.alreadyIn) return true;
    }
    // The header says how long the decoded audio will be; decoding itself
    // waits until the mix needs the track.
    if (!probeForEngine(formats, file, kelvo::kEngineRate, probed.frames, error)) return false;
    const FileTags tags = readFileTags(file);
    probed.title = tags.title;
    probed.artist = tags.artist;
    return true;
}

bool Catalogue::addProbed(const ProbedFile& probed, juce::String& error) {
    const juce::File& file = probed.file;
    const std::string path = file.getFullPathName().toStdString();
    const std::string fileName = file.getFileName().toStdString();
    const double duration = static_cast<double>(probed.frames) / kelvo::kEngineRate;

    TrackMeta t;
    t.id = path;
    t.fileName = fileName;
    t.duration = duration;
    t.features.path = path;
    t.features.title = probed.title.empty() ? file.getFileNameWithoutExtension().toStdString() : probed.title;
    t.features.artist = probed.artist;
    t.features.duration_s = duration;
    t.features.source = "local";

    const auto held = lock();
    // Checked again: the catalogue may have changed since the probe.
    bool already = false;
    if (!nameFreeFor(file, already, error)) return false;
    if (already || probed.alreadyIn) return true;
    // A placeholder of the same name (from the library or from sync) hands
    // its analysis to the file that now stands in for it.
    auto placeholder =
        std::find_if(rows.begin(), rows.end(), [&](const TrackMeta& e) { return e.fileName == fileName && e.missing; });
    if (placeholder != rows.end()) {
        t.features = placeholder->features;
        t.features.path = path;
        rows.erase(placeholder);
    }
    storeInLibrary(records, t);
    rows.push_back(std::move(t));
    return true;
}

bool Catalogue::applyAnalysis(const std::string& id, const std::string& recordJson, juce::String& error) {
    kelvo::Json value;
    std::string parseError;
    kelvo::TrackFeatures measured;
    if (!kelvo::json_parse(recordJson, value, parseError) || !kelvo::TrackFeatures::from_json(value, measured)) {
        error = "the analysis gave no readable record";
        return false;
    }
    const auto track = std::find_if(rows.begin(), rows.end(), [&](const TrackMeta& t) { return t.id == id; });
    if (track == rows.end()) {
        error = "the track is no longer in the catalogue: " + juce::String::fromUTF8(id.c_str());
        return false;
    }
    // What the user set while the analysis ran wins over what it began with.
    const kelvo::TrackFeatures& current = track->features;
    measured.path = current.path;
    measured.title = current.title;
    measured.artist = current.artist;
    measured.source = current.source;
    measured.calibration = current.calibration;
    // The measured record replaces the unmeasured one whole: the store's
    // update would keep the old, empty grid under a manual calibration.
    if (!storeWhole(measured, error)) return false;
    const auto held = lock();
    for (TrackMeta& t : rows)
        if (t.id == id) showRecord(t, measured);
    return true;
}

void Catalogue::markMissing(const std::vector<std::string>& ids) {
    const auto held = lock();
    for (TrackMeta& t : rows)
        if (std::find(ids.begin(), ids.end(), t.id) != ids.end()) t.missing = true;
}

bool Catalogue::adoptRecord(const std::string& fileName, const kelvo::TrackFeatures& record) {
    const auto held = lock();
    auto track = std::find_if(rows.begin(), rows.end(), [&](const TrackMeta& t) { return t.fileName == fileName; });
    if (track == rows.end()) return false;
    track->features = record;
    track->features.path = track->id;
    storeInLibrary(records, *track);
    return true;
}

}  // namespace quorvel
