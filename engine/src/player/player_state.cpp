// The player's single-line state record, of the render position or of the
// frame the listener hears.
#include <cstdio>

#include "kelvo/engine_rate.h"
#include "kelvo/json.h"
#include "player/player.h"

namespace kelvo {

namespace {

// Going through the JSON writer escapes quotes and backslashes in a track id, which would
// otherwise break the record that is joined by hand below.
std::string quoted(const std::string& s) { return Json::make_string(s).dump(-1); }

template <typename T>
std::string formatted(const char* format, T value) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, format, value);
    // snprintf returns the length the whole text needs, not what fitted: for 70 characters n is
    // 70, but buf holds 63 and the terminator, so 63 are copied. A negative n means failure and
    // gives an empty string.
    return n > 0 ? std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1)
                 : std::string();
}

}  // namespace

// Position fields come from `at`; the queue, the longest pull, the needed tracks and the
// missing-audio count are the player's present ones, whichever frame is described.
std::string Player::state_record(const RecordedPosition& at) const {
    auto id_at = [this](size_t pos) -> std::string {
        if (pos >= queue_.size()) return "";
        const int index = queue_[pos];
        if (index < 0 || static_cast<size_t>(index) >= tracks_.size()) return "";
        return tracks_[index].id;
    };
    // at.transitions is a count and must not exceed logs_.size(): with 3, the last log is
    // logs_[2]. With 0 there is none, and the type is written as "" and the window as 0.
    const TransitionLog* last = at.transitions > 0 ? &logs_[at.transitions - 1] : nullptr;

    std::string s = "{\"current\": " + quoted(id_at(at.queue_pos));
    s += ", \"next\": " + quoted(id_at(at.queue_pos + 1));
    s += ", \"queue_pos\": " + std::to_string(at.queue_pos);
    s += ", \"queue_len\": " + std::to_string(queue_.size());
    s += ", \"buffered_ahead_sec\": " + formatted("%.2f", at.buffered_ahead_sec);
    s += ", \"transitions_rendered\": " + std::to_string(at.transitions);
    s += ", \"last_transition\": " + quoted(last ? last->type : "");
    s += ", \"last_window_beats\": " + std::to_string(last ? last->window_beats : 0);
    s += std::string(", \"finished\": ") + (at.finished ? "true" : "false");
    s += ", \"max_pull_ms\": " + formatted("%.1f", max_pull_ms_);
    s += ", \"master_bpm\": " + formatted("%.3f", at.bpm);
    s += ", \"leg_start_frame\": " + std::to_string(at.leg_start_frame);
    s += ", \"leg_start_beat\": " + std::to_string(at.leg_start_beat);
    s += ", \"beat\": " + std::to_string(at.beat);
    s += ", \"beat_frame\": " + std::to_string(at.beat_frame);
    s += ", \"window_frames\": " + std::to_string(at.window_frames);
    s += ", \"needs\": [";
    // Worked out from the render position even when `at` describes a heard frame, and listed
    // soonest first.
    const std::vector<int> needed = needed_tracks();
    for (size_t i = 0; i < needed.size(); ++i) s += (i > 0 ? ", " : "") + std::to_string(needed[i]);
    s += "], \"missing_audio\": " + std::to_string(entries_without_audio_);
    s += "}";
    return s;
}

// The beat heard at `frame` and the window around it, when the frame lies in
// what was rendered.
void Player::place_beat(size_t frame, RecordedPosition& at) const {
    FrameState st;
    if (!state_at_frame(frame, st)) return;
    at.beat = st.beat;
    // Inside a window this is the window's first frame, however far into it `frame` lies.
    at.beat_frame = st.frame;
    const Piece* p = piece_at(frame);
    // The end is exclusive: a window of 500 frames from 1000 covers 1000 to 1499, and at 1500
    // window_frames keeps the caller's 0.
    if (p != nullptr && p->is_transition && frame >= p->window_start_frame &&
        frame < p->window_start_frame + p->window_frames)
        at.window_frames = p->window_frames;
}

std::string Player::state_json() const {
    // Filled by position, so the order must follow the struct's members. The leg's start stands in
    // for the beat until place_beat finds one.
    RecordedPosition at{queue_pos_,     buffered_ahead_sec(), logs_.size(),     finished_, leg_start_frame_,
                        leg_start_beat_, current_bpm(),        leg_start_beat_, leg_start_frame_, 0};
    place_beat(read_frame_, at);
    return state_record(at);
}

// A transition counts once its window has begun: from then on it is heard.
size_t Player::transitions_begun_by(size_t frame) const {
    return logs_before([frame](const Piece& p) { return p.window_start_frame > frame; });
}

// Until anything is rendered the heard position is the render position.
std::string Player::state_json_at(size_t heard_frame) const {
    const size_t end = rendered_end();
    // The comparison keeps the unsigned subtraction from wrapping when heard_frame is past the
    // end. finished_ alone is not enough, as rendered audio may still be unheard.
    RecordedPosition at{queue_pos_,
                        static_cast<double>(heard_frame < end ? end - heard_frame : 0) / kEngineRate,
                        transitions_begun_by(heard_frame),
                        finished_ && heard_frame >= end,
                        leg_start_frame_,
                        leg_start_beat_,
                        current_bpm(),
                        leg_start_beat_,
                        leg_start_frame_,
                        0};
    FrameState st;
    if (state_at_frame(heard_frame, st)) {
        // During a window this is still the outgoing track, though transitions_begun_by already
        // counts that transition.
        at.queue_pos = static_cast<size_t>(st.queue_pos);
        at.leg_start_frame = st.leg_start_frame;
        at.leg_start_beat = st.leg_start_beat;
        at.bpm = st.bpm;
        place_beat(heard_frame, at);
    }
    return state_record(at);
}

}  // namespace kelvo
