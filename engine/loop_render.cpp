/*
 * Renders a looped chain of tracks into one interleaved stereo buffer and turns the log of that
 * render into JSON text. A plain lead-in from the first track comes first, then one transition
 * after another, each picking up the outgoing track on the beat the previous one returned. The
 * first track's tempo goes to every transition as the master. The report grows by appending to a
 * single string, and the loops, not the elements, write the commas between list entries.
 */
#include "loop_render.h"

#include <cstdio>

namespace kelvo {

namespace {

// Beats of the first track played before the first transition: a start beat of 16 puts that
// transition at beat 28.
constexpr int kIntroBeats = 12;

// The report escapes only the backslash and the quote; everything else,
// control bytes included, is copied as it is.
void append_escaped(std::string& out, const std::string& s) {
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
}

void append_format(std::string& out, const char* format, double value) {
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, format, value);
    // snprintf returns the length the full text would have had, so 512 or more means the buffer
    // holds only the first 511 characters; a negative result appends nothing.
    if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}

void append_int(std::string& out, int value) { out += std::to_string(value); }

// The object opens with its own newline and indent, so the caller puts only a bare comma between
// two of them.
void append_log(std::string& out, const TransitionLog& log) {
    out += "\n    {\"index\": ";
    append_int(out, log.index);
    out += ", \"from\": \"";
    append_escaped(out, log.from);
    out += "\", \"to\": \"";
    append_escaped(out, log.to);
    out += "\", \"mode\": \"";
    append_escaped(out, log.mode);
    out += "\", \"type\": \"";
    append_escaped(out, log.type);
    out += "\", \"window_beats\": ";
    append_int(out, log.window_beats);
    out += ", \"rate_center\": ";
    append_format(out, "%.6f", log.rate_center);
    out += ", \"rate_final\": ";
    append_format(out, "%.6f", log.rate_final);
    out += ", \"max_abs_error_beats\": ";
    append_format(out, "%.6f", log.max_abs_error_beats);
    out += ", \"jump_corrections\": ";
    append_int(out, log.jump_corrections);
    out += ", \"fallback\": ";
    out += log.fallback ? "true" : "false";
    out += ", \"beat_errors\": [";
    bool first = true;
    for (const BeatError& e : log.beat_errors) {
        if (!first) out += ", ";
        first = false;
        out += "{\"beat\": ";
        append_int(out, e.beat);
        out += ", \"error_beats\": ";
        append_format(out, "%.6f", e.error_beats);
        out += ", \"rate\": ";
        append_format(out, "%.6f", e.rate);
        out += ", \"jumped\": ";
        out += e.jumped ? "true" : "false";
        out += '}';
    }
    out += "]}";
}

}  // namespace

RenderResult render_loop_with_spec(std::vector<float>& out, const std::vector<Track>& tracks,
                                   const std::vector<int>& start_beats, int transitions, int pre_beats,
                                   int post_beats, const TransitionSpec& spec, double phase_beats,
                                   StretcherKind kind) {
    RenderResult result;
    // start_beats runs parallel to tracks and shares its index below, so a shorter one gives an
    // empty result and leaves out untouched.
    if (tracks.empty() || start_beats.size() < tracks.size()) return result;
    const double master_bpm = tracks[0].bpm;

    append_plain(out, tracks[0], start_beats[0], kIntroBeats, 0, {});
    int a_beat = start_beats[0] + kIntroBeats;
    size_t current = 0;
    for (int i = 0; i < transitions; ++i) {
        // The order wraps: three tracks and four transitions give 0 to 1, 1 to 2, 2 to 0, 0 to 1.
        // A single track is mixed into itself.
        const size_t next = (current + 1) % tracks.size();
        TransitionLog log;
        log.index = i;
        // The returned beat counts in the incoming track, which becomes current below, so a_beat
        // and current must change together.
        a_beat = render_transition_spec(out, tracks[current], a_beat, tracks[next], start_beats[next], pre_beats,
                                        post_beats, spec, phase_beats, master_bpm, log, kind);
        result.transitions.push_back(std::move(log));
        current = next;
    }
    // Two floats make one frame: 882000 floats are 441000 frames, or 10 seconds.
    result.duration_sec = static_cast<double>(out.size() / 2) / 44100.0;
    return result;
}

RenderResult render_loop(std::vector<float>& out, const std::vector<Track>& tracks,
                         const std::vector<int>& start_beats, int transitions, int pre_beats, int post_beats,
                         const std::string& mode, double phase_beats, StretcherKind kind) {
    return render_loop_with_spec(out, tracks, start_beats, transitions, pre_beats, post_beats,
                                 default_transition_spec(mode), phase_beats, kind);
}

// The duration printed is the argument, not result.duration_sec.
std::string render_result_to_json(const RenderResult& result, const std::string& mode, double duration_sec,
                                  double disturb_beats) {
    std::string out = "{\n  \"mode\": \"";
    append_escaped(out, mode);
    out += "\",\n  \"duration_sec\": ";
    append_format(out, "%.3f", duration_sec);
    out += ",\n  \"disturb_beats\": ";
    append_format(out, "%.3f", disturb_beats);
    out += ",\n  \"transitions\": [";
    bool first = true;
    for (const TransitionLog& log : result.transitions) {
        if (!first) out += ',';
        first = false;
        append_log(out, log);
    }
    out += "\n  ],\n  \"skipped\": [";
    first = true;
    for (const std::string& s : result.skipped) {
        if (!first) out += ", ";
        first = false;
        out += '"';
        append_escaped(out, s);
        out += '"';
    }
    out += "]\n}\n";
    return out;
}

}  // namespace kelvo
