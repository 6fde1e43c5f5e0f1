// The catalogue half of EngineAdapter: library file, decoding and import.
#include <algorithm>

#include "kelvo/json.h"
#include "media/DecodeForEngine.h"
#include "playback/EngineAdapter.h"

namespace quorvel {

namespace {

std::string fileNamePart(const std::string& path) {
    return juce::File::createFileWithoutCheckingPath(juce::String::fromUTF8(path.c_str())).getFileName().toStdString();
}

TrackMeta metaFromRecord(const kelvo::TrackFeatures& r) {
    TrackMeta t;
    t.id = r.path;
    t.fileName = fileNamePart(r.path);
    if (t.fileName.empty()) t.fileName = fileNamePart(r.title);
    t.features = r;
    t.takeSummaryFromFeatures();
    if (t.title.empty()) t.title = t.fileName;
    t.duration = r.duration_s;
    t.missing = !isRegularFile(juce::File(juce::String::fromUTF8(r.path.c_str())));
    return t;
}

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

}  // namespace

juce::File EngineAdapter::defaultLibraryFile() {
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Quorvel")
        .getChildFile("library.json");
}

bool EngineAdapter::loadLibrary(const juce::File& file) {
    libraryFile = file;
    if (!library.load(file.getFullPathName().toStdString())) {
        setLastError("library.json malformed; kept previous in-memory library");
        return false;
    }
    std::vector<TrackMeta> loaded;
    for (const kelvo::TrackFeatures* r : library.all()) loaded.push_back(metaFromRecord(*r));
    const auto lock = lockCatalogue();
    tracks = std::move(loaded);
    return true;
}

bool EngineAdapter::saveLibrary(const juce::File& file) {
    libraryFile = file;
    file.getParentDirectory().createDirectory();
    return library.save(file.getFullPathName().toStdString());
}

bool EngineAdapter::decodeFile(const juce::File& file, std::vector<float>& samples, double& durationSec,
                               juce::String& error) {
    const std::lock_guard<std::mutex> lock(decodeMutex);
    return decodeForEngine(formatManager, file, engineRate, samples, durationSec, error);
}

bool EngineAdapter::importFile(const juce::File& file, juce::String& error) {
    if (!file.existsAsFile()) {
        error = "file not found: " + file.getFullPathName();
        return false;
    }
    const std::string fileName = file.getFileName().toStdString();
    {
        const auto lock = lockCatalogue();
        for (const TrackMeta& t : tracks)
            if (t.fileName == fileName && !t.missing && !t.audio.empty()) return true;
    }

    std::vector<float> samples;
    double duration = 0.0;
    if (!decodeFile(file, samples, duration, error)) return false;

    kelvo::TrackFeatures f;
    f.path = file.getFullPathName().toStdString();
    f.title = file.getFileNameWithoutExtension().toStdString();
    f.duration_s = duration;
    f.source = "local";

    TrackMeta t;
    t.id = f.path;
    t.fileName = fileName;
    t.title = f.title;
    t.duration = duration;
    t.features = f;
    t.audio = std::move(samples);

    const auto lock = lockCatalogue();
    // A placeholder of the same name (from the library or from sync) hands
    // its analysis to the file that now stands in for it.
    for (auto it = tracks.begin(); it != tracks.end(); ++it) {
        if (it->fileName != fileName || (!it->missing && !it->audio.empty())) continue;
        t.features = it->features;
        t.features.path = t.id;
        if (!it->title.empty()) t.title = it->title;
        t.artist = it->artist;
        t.bpm = it->bpm;
        t.firstBeat = it->firstBeat;
        t.camelot = it->camelot;
        t.energy = it->energy;
        t.loudDb = it->loudDb;
        t.mixIn = it->mixIn;
        t.mixOut = it->mixOut;
        t.measured = it->measured;
        tracks.erase(it);
        break;
    }
    library.add_or_update(t.features);
    tracks.push_back(std::move(t));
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
        const double decodedDuration = track->duration;
        track->takeSummaryFromFeatures();
        track->duration = decodedDuration;
        library.add_or_update(track->features);
        ++count;
    }
    return count;
}

}  // namespace quorvel
