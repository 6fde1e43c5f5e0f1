// The catalogue half of EngineAdapter: library file, decoding and import.
#include <algorithm>
#include <cstdio>

#include "catalogue/CatalogueRecords.h"
#include "catalogue/FileTags.h"
#include "kelvo/json.h"
#include "media/DecodeForEngine.h"
#include "playback/EngineAdapter.h"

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
    f.path = track.id;
    return f;
}

// Why the library file cannot be read, or empty when it can; an absent file
// reads as an empty library.
juce::String whyUnreadable(const juce::File& file) {
    if (!file.exists()) return {};
    if (!isRegularFile(file)) return file.getFileName() + " is not a regular file";
    if (!juce::FileInputStream(file).openedOk()) return file.getFileName() + " cannot be opened for reading";
    return {};
}

// Renames `file` to "<name>.unreadable-<date>-<time>" beside it ("-2", "-3"
// and so on after a name already taken). A rename only: nothing is copied or
// deleted, so the bytes, the permissions and a folder's content stay as they
// were. Returns where it went, or none when it could not be moved.
juce::File setAside(const juce::File& file) {
    const juce::String base =
        file.getFileName() + ".unreadable-" + juce::Time::getCurrentTime().formatted("%Y%m%d-%H%M%S");
    juce::File target = file.getSiblingFile(base);
    for (int n = 2; target.exists() || target.isSymbolicLink(); ++n)
        target = file.getSiblingFile(base + "-" + juce::String(n));
    const bool moved = std::rename(file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    return moved ? target : juce::File();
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

juce::File EngineAdapter::defaultLibraryFile() {
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Quorvel")
        .getChildFile("library.json");
}

bool EngineAdapter::loadLibrary(const juce::File& file, juce::String& error) {
    libraryFile = file;
    unusableLibraryKeptAt = juce::File();
    error = whyUnreadable(file);
    if (error.isEmpty()) {
        std::string why;
        std::string warning;
        if (library.load(file.getFullPathName().toStdString(), why, warning)) {
            // JUCE's log: standard error, as the application keeps no log file.
            if (!warning.empty())
                juce::Logger::writeToLog(file.getFullPathName() + ": " + juce::String::fromUTF8(warning.c_str()) +
                                         "; read as they are, written escaped at the next save");
            std::vector<TrackMeta> loaded;
            for (const kelvo::TrackFeatures* r : library.all()) loaded.push_back(metaFromRecord(*r));
            const auto lock = lockCatalogue();
            tracks = std::move(loaded);
            return true;
        }
        error = file.getFileName() + " is not a JSON array of track records";
    }
    // The next save would put the catalogue in its place: its bytes go aside
    // first, or, where they cannot, stay and are never written over.
    unusableLibraryKeptAt = libraryInMemory ? juce::File() : setAside(file);
    if (unusableLibraryKeptAt == juce::File()) unusableLibraryKeptAt = file;
    return false;
}

bool EngineAdapter::saveLibrary(const juce::File& file, juce::String& error) {
    if (libraryInMemory) return true;
    libraryFile = file;
    return writeLibrary(library, file, unusableLibraryKeptAt, error);
}

bool EngineAdapter::writeLibraryFile(const kelvo::LocalLibrary& updated, juce::String& error) const {
    return libraryInMemory || libraryFile == juce::File() || writeLibrary(updated, libraryFile, unusableLibraryKeptAt, error);
}

bool EngineAdapter::recordCalibration(int trackIndex, double firstBeatOffsetSec, double bpmScale, double nudgeMs,
                                      int downbeatBeat, juce::String& error) {
    kelvo::TrackFeatures calibrated;
    {
        const auto lock = lockCatalogue();
        if (trackIndex < 0 || static_cast<size_t>(trackIndex) >= tracks.size()) {
            error = "no track at row " + juce::String(trackIndex);
            return false;
        }
        calibrated = tracks[static_cast<size_t>(trackIndex)].features;
    }
    calibrated.calibration = {true, firstBeatOffsetSec, bpmScale, nudgeMs, downbeatBeat};
    // The store's update keeps an earlier manual grid against a re-analysis;
    // a calibration is the user's latest word and replaces the record whole.
    // Memory changes only once the file holds it.
    kelvo::LocalLibrary updated = library;
    if (kelvo::TrackFeatures* stored = updated.find_mut(calibrated.path))
        *stored = calibrated;
    else
        updated.entries.push_back(calibrated);
    if (!writeLibraryFile(updated, error)) return false;
    // The file was written without the catalogue lock; the track is found
    // again by its path in case a requeue moved it meanwhile.
    const auto lock = lockCatalogue();
    library = std::move(updated);
    for (TrackMeta& t : tracks)
        if (t.features.path == calibrated.path) t.features = calibrated;
    return true;
}

bool EngineAdapter::decodeFile(const juce::File& file, std::vector<float>& samples, double& durationSec,
                               juce::String& error) {
    const std::lock_guard<std::mutex> lock(decodeMutex);
    return decodeForEngine(formatManager, file, engineRate, samples, durationSec, error);
}

bool EngineAdapter::importFile(const juce::File& file, juce::String& error) {
    ProbedFile probed;
    return probeImport(file, probed, error) && addProbed(probed, error);
}

// The file name keys re-import, the seed and sync: a second file of the same
// name would be taken for the first everywhere. Caller holds the catalogue
// lock. True when `file` may go in (`already` when it is in).
bool EngineAdapter::nameFreeFor(const juce::File& file, bool& already, juce::String& error) const {
    const std::string path = file.getFullPathName().toStdString();
    const std::string fileName = file.getFileName().toStdString();
    already = false;
    for (const TrackMeta& t : tracks) {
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

bool EngineAdapter::probeImport(const juce::File& file, ProbedFile& probed, juce::String& error) const {
    if (!file.existsAsFile()) {
        error = "file not found: " + file.getFullPathName();
        return false;
    }
    probed.file = file;
    {
        const auto lock = lockCatalogue();
        if (!nameFreeFor(file, probed.alreadyIn, error)) return false;
        if (probed.alreadyIn) return true;
    }
    // The header says how long the decoded audio will be; decoding itself
    // waits until the mix needs the track.
    if (!probeForEngine(formatManager, file, engineRate, probed.frames, error)) return false;
    const FileTags tags = readFileTags(file);
    probed.title = tags.title;
    probed.artist = tags.artist;
    return true;
}

bool EngineAdapter::addProbed(const ProbedFile& probed, juce::String& error) {
    const juce::File& file = probed.file;
    const std::string path = file.getFullPathName().toStdString();
    const std::string fileName = file.getFileName().toStdString();
    const double duration = static_cast<double>(probed.frames) / engineRate;

    TrackMeta t;
    t.id = path;
    t.fileName = fileName;
    t.duration = duration;
    t.features.path = path;
    t.features.title = probed.title.empty() ? file.getFileNameWithoutExtension().toStdString() : probed.title;
    t.features.artist = probed.artist;
    t.features.duration_s = duration;
    t.features.source = "local";

    const auto lock = lockCatalogue();
    // Checked again: the catalogue may have changed since the probe.
    bool already = false;
    if (!nameFreeFor(file, already, error)) return false;
    if (already || probed.alreadyIn) return true;
    // A placeholder of the same name (from the library or from sync) hands
    // its analysis to the file that now stands in for it.
    auto placeholder = std::find_if(tracks.begin(), tracks.end(),
                                    [&](const TrackMeta& e) { return e.fileName == fileName && e.missing; });
    if (placeholder != tracks.end()) {
        t.features = placeholder->features;
        t.features.path = path;
        tracks.erase(placeholder);
    }
    storeInLibrary(library, t);
    tracks.push_back(std::move(t));
    return true;
}

bool EngineAdapter::applyAnalysis(const std::string& id, const std::string& recordJson, juce::String& error) {
    kelvo::Json value;
    std::string parseError;
    kelvo::TrackFeatures measured;
    if (!kelvo::json_parse(recordJson, value, parseError) || !kelvo::TrackFeatures::from_json(value, measured)) {
        error = "the analysis gave no readable record";
        return false;
    }
    {
        const auto lock = lockCatalogue();
        auto track = std::find_if(tracks.begin(), tracks.end(), [&](const TrackMeta& t) { return t.id == id; });
        if (track == tracks.end()) {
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
    }
    // The measured record replaces the unmeasured one whole: the store's
    // update would keep the old, empty grid under a manual calibration.
    kelvo::LocalLibrary updated = library;
    if (kelvo::TrackFeatures* stored = updated.find_mut(measured.path))
        *stored = measured;
    else
        updated.entries.push_back(measured);
    if (!writeLibraryFile(updated, error)) return false;
    const auto lock = lockCatalogue();
    library = std::move(updated);
    for (TrackMeta& t : tracks)
        if (t.id == id) showRecord(t, measured);
    return true;
}

int EngineAdapter::importSeed(const juce::String& seedJsonText, const juce::File& folder) {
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
        if (!importFile(file, error)) continue;

        const auto lock = lockCatalogue();
        auto track = std::find_if(tracks.begin(), tracks.end(), [&](const TrackMeta& t) { return t.fileName == path; });
        if (track == tracks.end()) continue;
        track->features = seedRecord(element, *track);
        storeInLibrary(library, *track);
        ++count;
    }
    return count;
}

}  // namespace quorvel
