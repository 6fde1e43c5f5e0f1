// The catalogue half of EngineAdapter: library file, decoding and import.
#include <algorithm>
#include <cmath>
#include <new>

#include "playback/EngineAdapter.h"

namespace quorvel {

namespace {

constexpr double kEngineRate = 44100.0;
constexpr int kDecodeBlock = 1024;
constexpr juce::int64 kMaxFramesPerByte = 256;
constexpr double kMaxTrackSeconds = 4.0 * 3600.0;

std::string fileNamePart(const std::string& path) {
    return juce::File::createFileWithoutCheckingPath(juce::String::fromUTF8(path.c_str()))
        .getFileName()
        .toStdString();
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
    t.missing = !juce::File(juce::String::fromUTF8(r.path.c_str())).existsAsFile();
    return t;
}

// Seed numbers: doubles as they are, integers converted, anything else the
// default.
double seedNumber(const juce::var& v, double fallback) {
    if (v.isDouble()) return static_cast<double>(v);
    if (v.isInt64()) return static_cast<double>(static_cast<juce::int64>(v));
    if (v.isInt()) return static_cast<double>(static_cast<int>(v));
    return fallback;
}

int seedInt(const juce::var& v, int fallback) {
    if (v.isInt()) return static_cast<int>(v);
    if (v.isInt64() || v.isDouble()) return static_cast<int>(static_cast<double>(v));
    return fallback;
}

kelvo::TrackFeatures seedRecord(const juce::var& e, const TrackMeta& track) {
    kelvo::TrackFeatures f;
    f.path = track.id;
    f.title = e["title"].toString().toStdString();
    f.artist = e["artist"].toString().toStdString();
    f.camelot = e["camelot"].toString().toStdString();
    f.duration_s = seedNumber(e["duration_s"], track.duration);
    f.has_bpm = e["has_bpm"].isBool() ? static_cast<bool>(e["has_bpm"]) : true;
    f.bpm = seedNumber(e["bpm"], 0.0);
    f.bpm_confidence = seedNumber(e["bpm_confidence"], 0.0);
    f.first_beat_s = seedNumber(e["first_beat_s"], 0.0);
    f.key_confidence = seedNumber(e["key_confidence"], 0.0);
    f.energy = seedNumber(e["energy"], 0.0);
    f.low_in = seedNumber(e["low_in"], 0.0);
    f.low_out = seedNumber(e["low_out"], 0.0);
    f.loudness_db = seedNumber(e["loudness_db"], -99.0);
    f.mix_in_beat = seedInt(e["mix_in_beat"], 0);
    f.mix_out_beat = seedInt(e["mix_out_beat"], 0);
    f.analyser_version = seedInt(e["analyser_version"], 2);
    if (const juce::Array<juce::var>* segments = e["segments"].getArray()) {
        for (const juce::var& s : *segments) {
            kelvo::Segment seg;
            seg.kind = s["kind"].toString().toStdString();
            seg.start_beat = seedInt(s["start_beat"], 0);
            seg.end_beat = seedInt(s["end_beat"], 0);
            seg.energy = seedNumber(s["energy"], 0.0);
            f.segments.push_back(seg);
        }
    }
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
    std::unique_ptr<juce::AudioFormatReader> reader(formatManager.createReaderFor(file));
    if (reader == nullptr) {
        error = "cannot decode: " + file.getFileName() + " (unsupported or corrupt)";
        return false;
    }
    if (reader->lengthInSamples <= 0 || reader->sampleRate <= 0.0) {
        error = "cannot decode: " + file.getFileName() + " (empty file)";
        return false;
    }
    const double fileRate = reader->sampleRate;
    const juce::int64 length = reader->lengthInSamples;
    // A damaged header can claim billions of frames; no codec packs more
    // than a few hundred frames into a byte, and a track of hours is no DJ
    // material. Both would otherwise exhaust memory.
    if (length > kMaxFramesPerByte * std::max<juce::int64>(1, file.getSize()) ||
        static_cast<double>(length) / fileRate > kMaxTrackSeconds) {
        error = "cannot decode: " + file.getFileName() + " (unsupported or corrupt)";
        return false;
    }
    juce::AudioFormatReaderSource source(reader.release(), true);
    juce::ResamplingAudioSource resampler(&source, false, 2);
    resampler.setResamplingRatio(fileRate / kEngineRate);
    resampler.prepareToPlay(kDecodeBlock, kEngineRate);

    // 64 frames more than the file holds flush the resampler's history.
    const juce::int64 target = static_cast<juce::int64>(std::ceil(static_cast<double>(length) * kEngineRate / fileRate));
    const juce::int64 total = target + 64;
    samples.clear();
    try {
        samples.reserve(static_cast<size_t>(total) * 2);
    } catch (const std::bad_alloc&) {
        error = "cannot decode: " + file.getFileName() + " (not enough memory)";
        return false;
    }
    juce::AudioBuffer<float> block(2, kDecodeBlock);
    for (juce::int64 done = 0; done < total;) {
        const int n = static_cast<int>(std::min<juce::int64>(kDecodeBlock, total - done));
        block.clear();
        resampler.getNextAudioBlock(juce::AudioSourceChannelInfo(&block, 0, n));
        const float* left = block.getReadPointer(0);
        const float* right = block.getReadPointer(1);
        for (int i = 0; i < n; ++i) {
            samples.push_back(left[i]);
            samples.push_back(right[i]);
        }
        done += n;
    }
    resampler.releaseResources();
    durationSec = static_cast<double>(samples.size() / 2) / kEngineRate;
    return !samples.empty();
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
    const juce::var seed = juce::JSON::parse(seedJsonText);
    const juce::Array<juce::var>* elements = seed.getArray();
    if (elements == nullptr) return 0;
    int count = 0;
    for (const juce::var& e : *elements) {
        const juce::String path = e["path"].toString();
        if (path.isEmpty()) continue;
        const juce::File file = folder.getChildFile(path);
        if (!file.existsAsFile()) continue;
        juce::String error;
        if (!importFile(file, error)) continue;

        const auto lock = lockCatalogue();
        auto track = std::find_if(tracks.begin(), tracks.end(),
                                  [&](const TrackMeta& t) { return t.fileName == path.toStdString(); });
        if (track == tracks.end()) continue;
        track->features = seedRecord(e, *track);
        const double decodedDuration = track->duration;
        track->takeSummaryFromFeatures();
        track->duration = decodedDuration;
        library.add_or_update(track->features);
        ++count;
    }
    return count;
}

}  // namespace quorvel
