// Offline loop render of audio files with their features records: writes the
// mix as a WAV file and the beat-alignment report, and prints one line per
// transition.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio_io.h"
#include "dsp/soft_limit.h"
#include "features_file.h"
#include "help_option.h"
#include "kelvo/track_features.h"
#include "library/analysis_bounds.h"
#include "mix/loop_render.h"

namespace {

// The defaults are what a bare command line gets. `features` and `files` have none, and
// parse_options fails when either is still empty. `type` stays text here; main turns it into the
// enum.
struct Options {
    std::string features;
    std::string wav = "mix.wav";
    std::string report = "mix_report.json";
    int transitions = 4;
    int pre_beats = 6;
    int post_beats = 6;
    std::string type = "structure";
    double phase_beats = 0.0;
    kelvo::StretcherKind stretcher = kelvo::StretcherKind::PhaseVocoder;
    std::vector<std::string> files;
};

// A null `why` prints the usage alone. The reason goes to standard error whatever `to` is; `to`
// moves only the usage text and decides the exit status.
int usage(const char* why, std::FILE* to = stderr) {
    if (why) std::fprintf(stderr, "kelvo_render: %s\n", why);
    std::fprintf(to,
                 "usage: kelvo_render --features FILE.json [--transitions N] [--pre BEATS] [--post BEATS]\n"
                 "                    [--type NAME] [--phase BEATS] [--stretcher pv|rb]\n"
                 "                    [--wav OUT.wav] [--report OUT.json] AUDIO...\n");
    return to == stdout ? 0 : 2;
}

// Accepts a whole decimal number and nothing else. errno is cleared first because strtol sets it
// on overflow but never resets it. `end == text` rejects empty text, and a leftover character
// rejects "12x". The range is checked before the cast, so narrowing to int cannot lose anything,
// and `out` keeps its old value on failure.
bool to_int(const char* text, int& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < -100000 || v > 100000) return false;
    out = static_cast<int>(v);
    return true;
}

// Works like to_int, except that `out` is overwritten even on failure, so callers must look at the
// result first. strtod also reads "inf" and "nan" without an error, which is why isfinite is
// needed.
bool to_double(const char* text, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(out);
}

// Returns an empty string on success, otherwise what is wrong.
std::string parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // rfind limited to position 0 is a starts-with test. An argument with a single dash, such
        // as "-x", therefore counts as an audio file. Files and options may be mixed in any order,
        // and the files keep theirs.
        if (arg.rfind("--", 0) != 0) {
            o.files.push_back(arg);
            continue;
        }
        // Each option takes exactly one value, and the next argument is used as it stands, even
        // when it starts with "--": `--wav --report` names the output "--report".
        if (i + 1 >= argc) return arg + " needs a value";
        const char* value = argv[++i];
        bool ok = true;
        if (arg == "--features")
            o.features = value;
        else if (arg == "--wav")
            o.wav = value;
        else if (arg == "--report")
            o.report = value;
        else if (arg == "--type")
            o.type = value;
        else if (arg == "--transitions")
            ok = to_int(value, o.transitions) && o.transitions >= 0;
        else if (arg == "--pre")
            ok = to_int(value, o.pre_beats) && o.pre_beats >= 0;
        else if (arg == "--post")
            ok = to_int(value, o.post_beats) && o.post_beats >= 0;
        else if (arg == "--phase")
            ok = to_double(value, o.phase_beats) && std::fabs(o.phase_beats) < 1.0;
        else if (arg == "--stretcher") {
            // An unknown name falls to the phase vocoder here, but `ok` is then false and the
            // function returns before the value can be used.
            const std::string s = value;
            ok = s == "pv" || s == "rb";
            o.stretcher = s == "rb" ? kelvo::StretcherKind::RubberBand : kelvo::StretcherKind::PhaseVocoder;
        } else
            return "unknown option " + arg;
        if (!ok) return "bad value for " + arg + ": " + value;
    }
    if (o.features.empty()) return "--features is required";
    if (o.files.empty()) return "no audio files given";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Must come before parse_options, which would report "--help" as an option without a value and
    // take "-h" for a file.
    if (kelvo_tools::asks_for_help(argc, argv)) return usage(nullptr, stdout);
    const std::string problem = parse_options(argc, argv, o);
    if (!problem.empty()) return usage(problem.c_str());

    kelvo::TransitionType requested;
    // Sets `requested`, which has no value until this succeeds. The joined message is a temporary,
    // but it lives until usage has returned.
    if (!kelvo::parse_transition_type(o.type, requested)) return usage(("unknown transition type " + o.type).c_str());

    std::vector<kelvo::TrackFeatures> records;
    std::string error;
    if (!kelvo_tools::load_features_file(o.features, records, error)) {
        std::fprintf(stderr, "kelvo_render: %s\n", error.c_str());
        return 1;
    }

    std::vector<kelvo::Track> tracks;
    std::vector<int> start_beats;
    std::vector<kelvo::TrackFeatures> chosen;
    for (const std::string& file : o.files) {
        // Points into `records`, which is not changed after loading. What is needed later is
        // copied into `chosen`.
        const kelvo::TrackFeatures* f = kelvo_tools::record_for(records, file);
        if (f == nullptr) {
            std::fprintf(stderr, "kelvo_render: %s: no features record with this path or file name\n", file.c_str());
            return 1;
        }
        const kelvo::BeatGrid grid = f->grid();
        // Checked before decoding, so a record without a usable grid fails early, and before the
        // tempo is used as a divisor further down.
        if (!f->measured() || !kelvo::grid_in_bounds(*f)) {
            std::fprintf(stderr, "kelvo_render: %s: not measured; the render needs a beat grid\n", file.c_str());
            return 1;
        }
        // `t`, its start beat and its record are appended together in each pass, so one index
        // means the same file in `tracks`, `start_beats` and `chosen`. The start beat has to be
        // worked out before the move, because t.frames() depends on the samples that the move
        // takes away.
        kelvo::Track t;
        if (!kelvo_tools::decode_to_engine_format(file, t.samples, error)) {
            std::fprintf(stderr, "kelvo_render: %s\n", error.c_str());
            return 1;
        }
        t.id = f->title.empty() ? kelvo_tools::base_name(file) : f->title;
        t.bpm = grid.bpm;
        t.first_beat_s = grid.first_beat_s;
        // A mix-in beat outside the decoded audio starts at its nearest end.
        start_beats.push_back(kelvo::clamp_beat(f->mix_in_beat, kelvo::whole_beats(t.frames(), t.bpm, t.first_beat_s)));
        tracks.push_back(std::move(t));
        // parse_options guarantees at least one file, so element 0 exists below. With a single
        // file the plan pairs the track with itself.
        chosen.push_back(*f);
    }

    // One spec for the whole loop, planned for the first pair.
    const kelvo::TransitionSpec spec =
        kelvo::plan_transition(chosen[0], chosen[chosen.size() > 1 ? 1 : 0], requested, kelvo::PlannerSettings{});
    std::printf("plan: %s over %d beats (%s)\n", kelvo::transition_type_name(spec.type).c_str(), spec.window_beats,
                spec.reason.c_str());

    std::vector<float> mix;
    const kelvo::RenderResult result = kelvo::render_loop_with_spec(
        mix, tracks, start_beats, o.transitions, o.pre_beats, o.post_beats, spec, o.phase_beats, o.stretcher);
    // The report knows two modes: every type other than PureFade counts as beatmatched.
    const std::string mode = spec.type == kelvo::TransitionType::PureFade ? "purefade" : "beatmatched";
    const std::string report = kelvo::render_result_to_json(result, mode, result.duration_sec, o.phase_beats);

    // The mix is written as it would be heard: through the player's limiter.
    std::vector<float> heard(mix.size());
    // Limits sample by sample into a copy. The report was already built from the render result, so
    // limiting does not affect its figures.
    std::transform(mix.begin(), mix.end(), heard.begin(), kelvo::soft_limit);
    if (!kelvo_tools::write_wav(o.wav, heard, error)) {
        std::fprintf(stderr, "kelvo_render: %s\n", error.c_str());
        return 1;
    }
    std::ofstream out(o.report, std::ios::binary);
    // A file that failed to open makes the write fail too. The explicit flush brings out errors
    // that would otherwise appear only when the stream closes, where nobody would see them.
    if (!(out << report) || !out.flush()) {
        std::fprintf(stderr, "kelvo_render: %s: cannot write the report\n", o.report.c_str());
        return 1;
    }

    // Every line converts with the first track's tempo. At 120 bpm a beat lasts 500 ms, so an
    // error of 0.01 beats prints as 5.0 ms.
    const double ms_per_beat = 60000.0 / tracks[0].bpm;
    for (const kelvo::TransitionLog& log : result.transitions) {
        std::printf("transition %d: %s -> %s  %s  max error %.4f beats (%.1f ms)  jumps %d%s\n", log.index,
                    log.from.c_str(), log.to.c_str(), log.type.c_str(), log.max_abs_error_beats,
                    log.max_abs_error_beats * ms_per_beat, log.jump_corrections, log.fallback ? "  (unsynced)" : "");
    }
    std::printf("wrote %s (%.1f s) and %s\n", o.wav.c_str(), result.duration_sec, o.report.c_str());
    return 0;
}
