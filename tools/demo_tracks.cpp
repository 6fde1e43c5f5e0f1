/*
 * Turns a JSON seed into FLAC files in two stages: the whole seed is read and checked first, and
 * only then is each record synthesised and written. A bad record therefore stops the run before
 * any audio file is created. Problems travel upwards as text: the element check returns a short
 * phrase, and the seed reader puts the file and record number in front of it. Output follows seed
 * order, and a record's position also serves as its synthesis style.
 */
#include "demo_tracks.h"

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "common/atomic_file.h"
#include "demo_dsp.h"
#include "demo_synth.h"
#include "kelvo/json.h"
#include "library/analysis_bounds.h"

namespace quorvel_demo {

namespace {

// Guard the synthesiser's buffers against mistyped records.
constexpr double kMaxDurationS = 3600.0;

// The name is later joined to the output folder, so both kinds of separator and the two dot
// entries are refused: "a.flac" passes, "sub/a.flac" does not.
bool is_bare_file_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// Returns the problem with one seed element, or an empty text when it can be
// synthesised.
std::string read_track(const kelvo::Json& element, DemoTrack& track) {
    if (!kelvo::TrackFeatures::from_json(element, track.record)) return "is not a record with a \"path\"";
    const kelvo::Json* filename = element.find("filename");
    if (filename == nullptr || !filename->is_string() || !is_bare_file_name(filename->str))
        return "needs a bare file name in \"filename\"";
    track.filename = filename->str;
    const kelvo::TrackFeatures& r = track.record;
    // A NaN first beat compares false with 0.0, so the sign test alone would let it through; the
    // finiteness test has to stand beside it.
    if (!r.has_bpm || !kelvo::tempo_in_bounds(r.bpm) || !std::isfinite(r.first_beat_s) || r.first_beat_s < 0.0)
        return "has no measured beat grid";
    if (!std::isfinite(r.duration_s) || r.duration_s <= 0.0 || r.duration_s > kMaxDurationS)
        return "needs a positive duration of at most an hour";
    return {};
}

bool write_flac(const std::string& path, const std::vector<float>& interleaved, std::string& error) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(kSampleRate);
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        error = "cannot create '" + path + "': " + sf_strerror(nullptr);
        return false;
    }
    // libsndfile counts frames here, not samples: 88,200 interleaved floats are 44,100 stereo
    // frames.
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / 2);
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    // The message must be copied before sf_close, which frees the handle it is read from.
    const std::string write_error = sf_strerror(file);
    const bool closed = sf_close(file) == 0;
    if (written && closed) return true;
    error = "cannot write '" + path + "': " + write_error;
    // With an error code the removal cannot throw, and its own failure does not replace the write
    // error reported to the caller.
    std::error_code ec;
    std::filesystem::remove(path, ec);  // a truncated file would pass for a track
    return false;
}

}  // namespace

bool read_seed(const std::string& seed_path, std::vector<DemoTrack>& tracks, std::string& error) {
    std::string text;
    std::string read_error;
    if (kelvo::read_whole_file(seed_path, text, read_error) != kelvo::FileRead::Read) {
        error = "cannot read seed file '" + seed_path + "'" + (read_error.empty() ? "" : ": " + read_error);
        return false;
    }
    kelvo::Json seed;
    std::string parse_error;
    if (!kelvo::json_parse(text, seed, parse_error)) {
        error = "seed file '" + seed_path + "' is not valid JSON: " + parse_error;
        return false;
    }
    if (!seed.is_array() || seed.items.empty()) {
        error = "seed file '" + seed_path + "' must hold a JSON array of track records";
        return false;
    }
    // Records gather in a local list, so the caller's `tracks` stays unchanged when a later record
    // is refused.
    std::vector<DemoTrack> read;
    std::set<std::string> filenames;
    for (size_t i = 0; i < seed.items.size(); ++i) {
        DemoTrack track;
        std::string problem = read_track(seed.items[i], track);
        // A name enters the set only if its record passed the checks. A repeated one is refused
        // because the second track would overwrite the first.
        if (problem.empty() && !filenames.insert(track.filename).second)
            problem = "repeats file name " + track.filename;
        if (!problem.empty()) {
            error = "seed file '" + seed_path + "', record " + std::to_string(i + 1) + ": " + problem;
            return false;
        }
        read.push_back(std::move(track));
    }
    tracks = std::move(read);
    return true;
}

bool make_demo_tracks(const std::string& seed_path, const std::string& folder, std::vector<std::string>& written,
                      std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        error = "output folder '" + folder + "' does not exist";
        return false;
    }
    std::vector<DemoTrack> tracks;
    if (!read_seed(seed_path, tracks, error)) return false;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const std::string path = (std::filesystem::path(folder) / tracks[i].filename).string();
        // The index is the style, so reordering the seed changes how its tracks sound.
        if (!write_flac(path, synthesise_demo_track(tracks[i].record, static_cast<int>(i)), error)) return false;
        // Appended after each finished file, so on failure the list still names the tracks
        // completed before it.
        written.push_back(path);
    }
    return true;
}

}  // namespace quorvel_demo
