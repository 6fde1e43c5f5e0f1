// kelvo_stream_mix: plays audio files through the engine's C interface, as
// the application does, and writes the whole mix as a WAV file with a JSON
// log of what the state record said along the way: which track is heard from
// which frame, each transition's kind and first frame, the tempo heard as it
// moves (or, with --tempo fixed, the first track's throughout).
// Unlike kelvo_render (one planned transition looped offline) this is the
// streaming player itself, its planner, loudness matching and limiter.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio_io.h"
#include "features_file.h"
#include "help_option.h"
#include "kelvo/json.h"
#include "kelvo/kelvo.h"
#include "kelvo/track_features.h"

namespace {

// Sets both how much audio is pulled at a time and how often the state is read, so it also limits
// how finely the log can date an event. A smaller block dates more closely but reads the state
// more often.
constexpr int kBlockFrames = 1024;

// Holds the command line in checked form, apart from `type`, which the player itself accepts or
// refuses in main.
struct Options {
    std::string features;
    std::string wav = "stream_mix.wav";
    std::string log = "stream_mix.json";
    std::string type;  // empty: the player's default
    bool rubber_band = false;
    bool limit_peaks = true;  // off: the mix as rendered, to measure what the limiter does
    bool tempo_follows = true;
    std::vector<std::string> files;
};

// An empty `why` prints the usage alone. As in the other tools the return value is the exit
// status, so a refused option ends the program with 2.
int usage(const std::string& why, std::FILE* to = stderr) {
    if (!why.empty()) std::fprintf(stderr, "kelvo_stream_mix: %s\n", why.c_str());
    std::fprintf(to,
                 "usage: kelvo_stream_mix --features FILE.json [--stretcher pv|rb] [--type NAME]\n"
                 "                        [--tempo follow|fixed] [--limiter on|off] [--wav OUT.wav] [--log OUT.json]\n"
                 "                        AUDIO...\n");
    return to == stdout ? 0 : 2;
}

// Returns an empty string on success, otherwise what is wrong.
std::string parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--", 0) != 0) {
            o.files.push_back(arg);
            continue;
        }
        if (i + 1 >= argc) return arg + " needs a value";
        const std::string value = argv[++i];
        if (arg == "--features")
            o.features = value;
        else if (arg == "--wav")
            o.wav = value;
        else if (arg == "--log")
            o.log = value;
        else if (arg == "--type")
            o.type = value;
        else if (arg == "--stretcher") {
            // The word is checked before the flag is set, so each of the three flags can only come
            // from one of its two spellings.
            if (value != "pv" && value != "rb") return "bad value for --stretcher: " + value;
            o.rubber_band = value == "rb";
        } else if (arg == "--limiter") {
            if (value != "on" && value != "off") return "bad value for --limiter: " + value;
            o.limit_peaks = value == "on";
        } else if (arg == "--tempo") {
            if (value != "follow" && value != "fixed") return "bad value for --tempo: " + value;
            o.tempo_follows = value == "follow";
        } else
            return "unknown option " + arg;
    }
    if (o.features.empty()) return "--features is required";
    if (o.files.empty()) return "no audio files given";
    return "";
}

// A missing key or a value of another type reads as an empty string, so an incomplete state record
// still gives a log entry instead of stopping the run.
std::string text_of(const kelvo::Json& record, const char* key) {
    const kelvo::Json* v = record.find(key);
    return v != nullptr && v->is_string() ? v->str : "";
}

// The fallback of 0.0 cannot be told from a real zero in the record.
double number_of(const kelvo::Json& record, const char* key) {
    const kelvo::Json* v = record.find(key);
    return v != nullptr && v->is_number() ? v->number : 0.0;
}

// Frame counts pass through double here, which holds whole numbers exactly up to 2^53, far beyond
// the length of a mix.
kelvo::Json number(double x) { return kelvo::Json::make_number(x); }
kelvo::Json text(const std::string& s) { return kelvo::Json::make_string(s); }

// What the log keeps of the state records: a segment whenever the heard track,
// its leg (the frame and the track's own beat it starts from) or the master
// tempo changes; a transition whenever one more has begun.
class StateLog {
public:
    // `ids` must be in the order the tracks are played, because transitions are named by position
    // in it.
    explicit StateLog(std::vector<std::string> ids) : ids_(std::move(ids)) {}

    // Called once per block with the state at that block's first frame, and frames must come in
    // rising order. Segments are found by comparing with the previous call, transitions by
    // comparing a running count with the number already logged.
    void observe(const kelvo::Json& state, long long frame) {
        const std::string current = text_of(state, "current");
        const double bpm = number_of(state, "master_bpm");
        const double leg_frame = number_of(state, "leg_start_frame");
        const double leg_beat = number_of(state, "leg_start_beat");
        // The numbers are compared exactly, so while the tempo glides each block with a new value
        // opens a segment of its own. A change of `next` alone opens none; it is only noted when
        // something else has changed.
        if (segments_.items.empty() || current != last_current_ || bpm != last_bpm_ || leg_frame != last_leg_frame_ ||
            leg_beat != last_leg_beat_) {
            kelvo::Json seg = kelvo::Json::make_object();
            seg.set("frame", number(static_cast<double>(frame)));
            seg.set("current", text(current));
            seg.set("next", text(text_of(state, "next")));
            seg.set("master_bpm", number(bpm));
            seg.set("leg_start_frame", number(leg_frame));
            seg.set("leg_start_beat", number(leg_beat));
            segments_.items.push_back(std::move(seg));
            // Must be updated together with the new segment, or the same state would open another
            // one at the next block.
            last_current_ = current;
            last_bpm_ = bpm;
            last_leg_frame_ = leg_frame;
            last_leg_beat_ = leg_beat;
        }
        const int begun = static_cast<int>(number_of(state, "transitions_rendered"));
        // Catches up one entry at a time. If the count goes from 1 to 3 within a block, the
        // entries with index 1 and 2 are both written.
        while (begun > transitions_seen_) {
            // Dated to the first block start by which it has begun: up to one
            // block (23 ms) late; several begun together share that frame.
            kelvo::Json t = kelvo::Json::make_object();
            t.set("index", number(transitions_seen_));
            t.set("frame", number(static_cast<double>(frame)));
            t.set("kind", text(text_of(state, "last_transition")));
            t.set("window_beats", number(number_of(state, "last_window_beats")));
            // Transition n leads from the nth track to the one after it. With three ids, index 1
            // goes from ids_[1] to ids_[2]; an index past the end gives an empty name instead of
            // reading outside the vector.
            t.set("from", text(transitions_seen_ < static_cast<int>(ids_.size()) ? ids_[transitions_seen_] : ""));
            t.set("to", text(transitions_seen_ + 1 < static_cast<int>(ids_.size()) ? ids_[transitions_seen_ + 1] : ""));
            transitions_.items.push_back(std::move(t));
            ++transitions_seen_;
        }
    }

    // Returns a copy, so what the caller does with it leaves the log unchanged.
    kelvo::Json segments() const { return segments_; }
    kelvo::Json transitions() const { return transitions_; }

private:
    std::vector<std::string> ids_;
    kelvo::Json segments_ = kelvo::Json::make_array();
    kelvo::Json transitions_ = kelvo::Json::make_array();
    // The starting values do not decide the first segment, since an empty list already opens one.
    std::string last_current_;
    double last_bpm_ = 0.0;
    double last_leg_frame_ = -1.0;
    double last_leg_beat_ = -1.0;
    // Number of transitions logged so far, and so also the index of the next one.
    int transitions_seen_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (kelvo_tools::asks_for_help(argc, argv)) return usage("", stdout);
    const std::string problem = parse_options(argc, argv, o);
    if (!problem.empty()) return usage(problem);

    std::vector<kelvo::TrackFeatures> records;
    std::string error;
    if (!kelvo_tools::load_features_file(o.features, records, error)) {
        std::fprintf(stderr, "kelvo_stream_mix: %s\n", error.c_str());
        return 1;
    }

    // With kelvo_destroy as the deleter, every return below releases the player. The deleter is
    // not called when creation gave null.
    std::unique_ptr<KelvoPlayer, void (*)(KelvoPlayer*)> player(kelvo_create(o.rubber_band ? 1 : 0), kelvo_destroy);
    if (!player) {
        std::fprintf(stderr, "kelvo_stream_mix: kelvo_create failed\n");
        return 1;
    }
    kelvo_set_tempo_follow(player.get(), o.tempo_follows ? 1 : 0);
    // Called only when a type was given, so the player's own default stays otherwise. Any result
    // but 1 is reported as an unknown name.
    if (!o.type.empty() && kelvo_set_transition_preference(player.get(), o.type.c_str(), 6, 6) != 1)
        return usage("unknown transition type " + o.type);
    if (kelvo_set_peak_limiting(player.get(), o.limit_peaks ? 1 : 0) != 1) {
        std::fprintf(stderr, "kelvo_stream_mix: kelvo_set_peak_limiting failed\n");
        return 1;
    }

    std::vector<std::string> ids;
    kelvo::Json tracks = kelvo::Json::make_array();
    size_t total_input = 0;
    for (const std::string& file : o.files) {
        const kelvo::TrackFeatures* f = kelvo_tools::record_for(records, file);
        if (f == nullptr) {
            std::fprintf(stderr, "kelvo_stream_mix: %s: no features record with this path or file name\n",
                         file.c_str());
            return 1;
        }
        std::vector<float> stereo;
        if (!kelvo_tools::decode_to_engine_format(file, stereo, error)) {
            std::fprintf(stderr, "kelvo_stream_mix: %s\n", error.c_str());
            return 1;
        }
        // The samples are interleaved stereo, two floats to a frame.
        const int frames = static_cast<int>(stereo.size() / 2);
        // An unmeasured record's tempo is out of range: it plays unmatched.
        const kelvo::BeatGrid grid = f->grid();
        const double bpm = f->measured() ? grid.bpm : 0.0;
        // The id is the bare file name, so files of the same name from different folders share it.
        // The log therefore also keeps `file`, the path as it was typed.
        const std::string id = kelvo_tools::base_name(file);
        const std::string json = f->to_json().dump(-1);
        const int index = kelvo_add_track(player.get(), id.c_str(), stereo.data(), frames, 2, json.c_str(), bpm,
                                          grid.first_beat_s, f->mix_in_beat);
        if (index < 0) {
            std::fprintf(stderr, "kelvo_stream_mix: %s: the player refused the track\n", file.c_str());
            return 1;
        }
        kelvo::Json t = kelvo::Json::make_object();
        t.set("index", number(index));
        t.set("id", text(id));
        t.set("file", text(file));
        t.set("bpm", number(bpm));
        t.set("frames", number(frames));
        tracks.items.push_back(std::move(t));
        ids.push_back(id);
        // Summed over all files to give the pull loop below its upper bound.
        total_input += static_cast<size_t>(frames);
    }

    // Plays the files in command line order: three files give 0, 1, 2. StateLog gets its ids in
    // the same order, so a change to the queue needs the same change there.
    std::vector<int> queue(ids.size());
    for (size_t i = 0; i < queue.size(); ++i) queue[i] = static_cast<int>(i);
    // The player is started only if it accepted the queue, since `||` stops at the first failure.
    if (kelvo_set_queue(player.get(), queue.data(), static_cast<int>(queue.size())) < 0 ||
        kelvo_start(player.get()) < 0) {
        std::fprintf(stderr, "kelvo_stream_mix: the player would not start\n");
        return 1;
    }

    // A mix cannot outlast its tracks played at a quarter of their speed.
    const size_t limit = total_input * 4 + static_cast<size_t>(KELVO_SAMPLE_RATE) * 60;
    std::vector<float> mix;
    // One block for two channels, reused for every pull.
    std::vector<float> block(2 * kBlockFrames);
    std::vector<char> state(1 << 16);
    StateLog log(ids);
    // Both clocks cover just the loop: pulling, collecting and logging, but not decoding or
    // writing files. CPU time is counted for the whole process, so it can exceed the wall time
    // when several threads work.
    const auto wall_start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    // The limit ends the run if the player never reports that it has finished. For a single track
    // of 180 s it is 4 * 180 + 60 = 780 s of mix.
    while (!kelvo_finished(player.get()) && mix.size() / 2 < limit) {
        // Taken before the block is appended, so it is the block's first frame: 0 at first, then
        // 1024 after one full block.
        const long long at = static_cast<long long>(mix.size() / 2);
        const int got = kelvo_pull(player.get(), block.data(), kBlockFrames);
        // Nothing pulled, or an error, only leaves the loop; the check after it decides whether
        // the run succeeded.
        if (got <= 0) break;
        // Only the frames delivered are kept, because the rest of the buffer may still hold the
        // previous block. A pull of 300 frames appends 600 floats.
        mix.insert(mix.end(), block.begin(), block.begin() + 2 * got);
        const int n = kelvo_state_json_at(player.get(), static_cast<double>(at), state.data(),
                                          static_cast<int>(state.size()));
        kelvo::Json parsed;
        // A state that cannot be read or parsed is skipped: its audio stays in the mix, and any
        // change it carried is picked up from the next readable state.
        if (n > 0 && kelvo::json_parse(std::string(state.data(), static_cast<size_t>(n)), parsed, error))
            log.observe(parsed, at);
    }
    const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const double cpu_s = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    // Reached with an unfinished player either when a pull gave nothing or when the limit was hit.
    // It returns before anything is written, so a partial mix does not replace an earlier file.
    if (!kelvo_finished(player.get())) {
        std::fprintf(stderr, "kelvo_stream_mix: the player stopped before the end of its queue\n");
        return 1;
    }

    // Written exactly as pulled. Limiting, when switched on, has already happened in the player,
    // so applying it here would do it twice.
    if (!kelvo_tools::write_wav(o.wav, mix, error)) {
        std::fprintf(stderr, "kelvo_stream_mix: %s\n", error.c_str());
        return 1;
    }
    const double seconds = static_cast<double>(mix.size() / 2) / KELVO_SAMPLE_RATE;
    kelvo::Json out = kelvo::Json::make_object();
    out.set("stretcher", text(o.rubber_band ? "rb" : "pv"));
    out.set("limiter", kelvo::Json::make_bool(o.limit_peaks));
    out.set("tempo", text(o.tempo_follows ? "follow" : "fixed"));
    out.set("sample_rate", number(KELVO_SAMPLE_RATE));
    // Two floats make one frame, so this is the length per channel, in the same unit as the
    // `frame` values of segments and transitions.
    out.set("frames", number(static_cast<double>(mix.size() / 2)));
    out.set("render_wall_seconds", number(wall_s));
    out.set("render_cpu_seconds", number(cpu_s));
    out.set("tracks", tracks);
    out.set("segments", log.segments());
    out.set("transitions", log.transitions());
    std::ofstream file(o.log, std::ios::binary);
    // Flushing inside the test lets a full disk be reported here; the destructor would drop the
    // error silently. The WAV file is already in place by then and stays.
    if (!(file << out.dump(2) << "\n") || !file.flush()) {
        std::fprintf(stderr, "kelvo_stream_mix: %s: cannot write the log\n", o.log.c_str());
        return 1;
    }
    std::printf("wrote %s (%.1f s of mix in %.1f s, %.1f s CPU; %zu transitions) and %s\n", o.wav.c_str(), seconds,
                wall_s, cpu_s, log.transitions().items.size(), o.log.c_str());
    return 0;
}
