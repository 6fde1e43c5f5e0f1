/*
 * Renders a list of tracks as one looped mix for offline measuring and turns the measurements into
 * JSON text. A single leg is passed along the loop: it plays the intro, goes into a transition as
 * the outgoing side, and is replaced by the incoming track's leg which that transition returns.
 * Audio is appended to the caller's buffer in that order while the transition logs gather in the
 * result. The JSON writer works from a finished result and needs no audio.
 */
#include "mix/loop_render.h"

#include <cstdio>
#include <memory>

#include "kelvo/engine_rate.h"
#include "kelvo/json.h"

namespace kelvo {

namespace {

// Beats of the first track heard before the first transition piece; that piece's own pre_beats
// come on top of these.
constexpr int kIntroBeats = 12;

// Track ids come from file names and records: they are written as JSON
// strings, so a control character in one cannot make the report unreadable.
std::string quoted(const std::string& s) { return Json::make_string(s).dump(-1); }

std::string formatted(const char* format, double value) {
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, format, value);
    // snprintf returns the length the whole text needs, not what it wrote, so a longer text is cut
    // to the 511 characters that fit; a negative return, an error, gives an empty string.
    return n > 0 ? std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1)
                 : std::string();
}

std::string six_decimals(double value) { return formatted("%.6f", value); }

const char* boolean(bool b) { return b ? "true" : "false"; }

// One member of an entry: ", " before all but the first, then the key.
void member(std::string& out, const char* key, const std::string& value, bool first = false) {
    if (!first) out += ", ";
    out += '"';
    out += key;
    out += "\": ";
    out += value;
}

void append_log(std::string& out, const TransitionLog& log) {
    out += "\n    {";
    member(out, "index", std::to_string(log.index), true);
    member(out, "from", quoted(log.from));
    member(out, "to", quoted(log.to));
    member(out, "mode", quoted(log.mode));
    member(out, "type", quoted(log.type));
    member(out, "window_beats", std::to_string(log.window_beats));
    member(out, "rate_center", six_decimals(log.rate_center));
    member(out, "rate_final", six_decimals(log.rate_final));
    member(out, "max_abs_error_beats", six_decimals(log.max_abs_error_beats));
    member(out, "jump_corrections", std::to_string(log.jump_corrections));
    member(out, "fallback", boolean(log.fallback));
    out += ", \"beat_errors\": [";
    bool first = true;
    for (const BeatError& e : log.beat_errors) {
        if (!first) out += ", ";
        first = false;
        out += '{';
        member(out, "beat", std::to_string(e.beat), true);
        member(out, "error_beats", six_decimals(e.error_beats));
        member(out, "rate", six_decimals(e.rate));
        member(out, "jumped", boolean(e.jumped));
        out += '}';
    }
    out += "]}";
}

}  // namespace

RenderResult render_loop_with_spec(std::vector<float>& out, const std::vector<Track>& tracks,
                                   const std::vector<int>& start_beats, int transitions, int pre_beats, int post_beats,
                                   const TransitionSpec& spec, double phase_beats, StretcherKind kind) {
    RenderResult result;
    // With no tracks or too few start beats the result stays empty and out is left untouched;
    // surplus start beats are ignored.
    if (tracks.empty() || start_beats.size() < tracks.size()) return result;
    const double master_bpm = tracks[0].bpm;

    // Each incoming track's leg goes on as the next transition's outgoing one,
    // so a track is one continuous stretch from its entry to its exit.
    std::unique_ptr<LegStream> leg = std::make_unique<LegStream>(tracks[0], start_beats[0], 0.0, master_bpm, kind);
    leg->render_beats(out, kIntroBeats);
    const TransitionRender render{spec, pre_beats, post_beats, phase_beats, master_bpm, kind, 1.0f};
    size_t current = 0;
    for (int i = 0; i < transitions; ++i) {
        // Wraps after the last track: three tracks and four transitions go 0 to 1, 1 to 2, 2 to 0,
        // 0 to 1. A single track crosses into itself.
        const size_t next = (current + 1) % tracks.size();
        TransitionLog log;
        log.index = i;
        // The leg given up here is replaced by the incoming track's, already past its entry and
        // post_beats, so the next round must go on from it and not from start_beats again.
        leg = render_transition_from_leg(out, tracks[current], std::move(leg), tracks[next], start_beats[next], render,
                                         log);
        result.transitions.push_back(std::move(log));
        current = next;
    }
    // Two samples make a frame. The whole buffer counts, including audio that was in out before
    // the call.
    result.duration_sec = static_cast<double>(out.size() / 2) / kEngineRate;
    return result;
}

RenderResult render_loop(std::vector<float>& out, const std::vector<Track>& tracks, const std::vector<int>& start_beats,
                         int transitions, int pre_beats, int post_beats, const std::string& mode, double phase_beats,
                         StretcherKind kind) {
    return render_loop_with_spec(out, tracks, start_beats, transitions, pre_beats, post_beats,
                                 default_transition_spec(mode), phase_beats, kind);
}

// Mode and duration are taken from the arguments; result.duration_sec is not read here.
std::string render_result_to_json(const RenderResult& result, const std::string& mode, double duration_sec,
                                  double disturb_beats) {
    std::string out = "{\n  \"mode\": " + quoted(mode);
    out += ",\n  \"duration_sec\": " + formatted("%.3f", duration_sec);
    out += ",\n  \"disturb_beats\": " + formatted("%.3f", disturb_beats);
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
        out += quoted(s);
    }
    out += "]\n}\n";
    return out;
}

}  // namespace kelvo
