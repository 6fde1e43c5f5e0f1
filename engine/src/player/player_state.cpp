// The player's single-line state record.
#include <cstdio>

#include "kelvo/json.h"
#include "player/player.h"

namespace kelvo {

namespace {

std::string quoted(const std::string& s) { return Json::make_string(s).dump(-1); }

template <typename T>
std::string formatted(const char* format, T value) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, format, value);
    return n > 0 ? std::string(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1)
                 : std::string();
}

}  // namespace

std::string Player::state_json() const {
    auto id_at = [this](size_t pos) -> std::string {
        if (pos >= queue_.size()) return "";
        const int index = queue_[pos];
        if (index < 0 || static_cast<size_t>(index) >= tracks_.size()) return "";
        return tracks_[index].id;
    };
    const TransitionLog* last = logs_.empty() ? nullptr : &logs_.back();

    std::string s = "{\"current\": " + quoted(id_at(queue_pos_));
    s += ", \"next\": " + quoted(id_at(queue_pos_ + 1));
    s += ", \"queue_pos\": " + std::to_string(queue_pos_);
    s += ", \"queue_len\": " + std::to_string(queue_.size());
    s += ", \"buffered_ahead_sec\": " + formatted("%.2f", buffered_ahead_sec());
    s += ", \"transitions_rendered\": " + std::to_string(logs_.size());
    s += ", \"last_transition\": " + quoted(last ? last->type : "");
    s += ", \"last_window_beats\": " + std::to_string(last ? last->window_beats : 0);
    s += std::string(", \"finished\": ") + (finished_ ? "true" : "false");
    s += ", \"max_pull_ms\": " + formatted("%.1f", max_pull_ms_);
    s += ", \"master_bpm\": " + formatted("%.3f", master_bpm_);
    s += ", \"leg_start_frame\": " + std::to_string(leg_start_frame_);
    s += ", \"leg_start_beat\": " + std::to_string(leg_start_beat_);
    s += "}";
    return s;
}

}  // namespace kelvo
