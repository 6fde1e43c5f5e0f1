// The listener's requests: skip to the next track, or begin the transition
// now. Both give up the rendered future from a beat on and render a
// transition there at once.
#include <algorithm>
#include <cstddef>

#include "player/player.h"

namespace kelvo {

namespace {

// A transition piece outlives the cut when it ends before it, or when the cut
// lies in its incoming part, after its window.
bool transition_survives(const Player::Piece& p, const Player::FrameState& cut) {
    return p.end_frame <= cut.frame || (p.start_frame < cut.frame && cut.in_next);
}

// Before its window a transition piece holds the outgoing track alone.
Player::Piece lead_in_of(const Player::Piece& p) {
    Player::Piece plain;
    plain.start_frame = p.start_frame;
    plain.queue_pos = p.queue_pos;
    plain.beat = p.beat;
    plain.leg_start_frame = p.leg_start_frame;
    plain.leg_start_beat = p.leg_start_beat;
    plain.grid_frame = p.grid_frame;
    plain.grid_beat = p.grid_beat;
    plain.grid = p.grid;
    return plain;
}

}  // namespace

// The new stretch starts at a fresh phase; fading over from what would have
// played there hides the seam. Both sides are the same track at the same
// place, so a linear fade keeps their level where an equal-power one would
// bulge.
void Player::blend_seam() {
    const size_t n = seam_.size() / 2;
    if (n == 0 || rendered_end() < seam_frame_ + n) return;
    float* fresh = buffer_.data() + (seam_frame_ - base_frame_) * 2;
    for (size_t i = 0; i < n; ++i) {
        const float g = static_cast<float>(i) / static_cast<float>(n);
        fresh[i * 2] = seam_[i * 2] * (1.0f - g) + fresh[i * 2] * g;
        fresh[i * 2 + 1] = seam_[i * 2 + 1] * (1.0f - g) + fresh[i * 2 + 1] * g;
    }
    seam_.clear();
}

size_t Player::logs_kept_by(const FrameState& cut) const {
    return logs_before([&cut](const Piece& p) { return !transition_survives(p, cut); });
}

// Afterwards the player stands as if it had rendered only up to the cut.
void Player::cut_future_at(const FrameState& cut) {
    const size_t logs_kept = logs_kept_by(cut);
    std::vector<Piece> kept;
    for (Piece p : pieces_) {
        if (p.end_frame <= cut.frame) {
            kept.push_back(p);
        } else if (p.start_frame < cut.frame) {
            if (p.is_transition && !cut.in_next) p = lead_in_of(p);
            p.end_frame = cut.frame;
            kept.push_back(p);
        }
    }
    pieces_ = std::move(kept);
    logs_.resize(logs_kept);
    const size_t kept_frames = cut.frame - base_frame_;
    if (buffer_frames() > kept_frames) {
        const size_t tail = std::min(buffer_frames() - kept_frames, kSeamFrames);
        seam_.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(kept_frames * 2),
                     buffer_.begin() + static_cast<std::ptrdiff_t>((kept_frames + tail) * 2));
        seam_frame_ = cut.frame;
        buffer_.resize(kept_frames * 2);
    }

    queue_pos_ = static_cast<size_t>(cut.queue_pos);
    render_beat_ = cut.beat;
    leg_start_frame_ = cut.leg_start_frame;
    leg_start_beat_ = cut.leg_start_beat;
    grid_ = cut.grid;
    grid_frame_ = cut.grid_frame;
    grid_beat_ = cut.grid_beat;
    finished_ = false;  // whatever ended the mix lay in the dropped future
    limiter_stale_ = true;
    pending_.reset();
    restart_leg();
    plan_current_leg();
}

// Checked before anything is cut, so that a refusal leaves the mix as it was.
// Auto-DJ may extend the queue to make it possible.
bool Player::can_transition_from(const FrameState& cut) {
    if (config_.max_transitions > 0 && logs_kept_by(cut) >= static_cast<size_t>(config_.max_transitions)) return false;
    if (cut.queue_pos < 0 || static_cast<size_t>(cut.queue_pos) >= queue_.size()) return false;
    if (static_cast<size_t>(cut.queue_pos) + 1 < queue_.size()) return true;
    return config_.auto_dj && static_cast<size_t>(cut.queue_pos) == queue_pos_ && autodj_refill();
}

bool Player::transition_from_heard(size_t heard_frame, int pre) {
    // Before base_frame_ the audio is gone; past the read position it was
    // never handed out.
    if (!started_ || heard_frame < base_frame_ || heard_frame > read_frame_) return false;
    if (finished_ && heard_frame >= rendered_end()) return false;  // the last frame was heard
    FrameState cut;
    if (!beat_at_or_after(heard_frame, cut) || !can_transition_from(cut)) return false;
    cut_future_at(cut);
    read_frame_ = heard_frame;
    const bool rendered = render_next_transition(pre, config_.post_beats);
    blend_seam();
    return rendered;
}

bool Player::request_early_transition_at(size_t heard_frame) {
    return config_.piecewise && transition_from_heard(heard_frame, 0);
}

// Two beats of lead-in, as a skip from the read position has.
bool Player::skip_to_next_at(size_t heard_frame) { return transition_from_heard(heard_frame, 2); }

bool Player::request_early_transition() {
    if (!started_ || finished_ || !config_.piecewise || !(has_next_in_queue() || config_.auto_dj)) return false;
    if (read_frame_ <= base_frame_) return false;
    FrameState st;
    if (!state_at_frame(read_frame_, st)) return false;
    // The beat lies in audio already compacted away: nothing to cut back to.
    if (st.frame < base_frame_) return false;
    cut_future_at(st);
    read_frame_ = st.frame;
    const bool rendered = render_next_transition(0, config_.post_beats);
    blend_seam();
    return rendered;
}

bool Player::skip_to_next() {
    if (!started_ || finished_ || !queue_pos_valid()) return false;
    if (!has_next_in_queue() && !(config_.auto_dj && autodj_refill())) return false;
    buffer_.clear();
    pieces_.clear();
    // A transition in the making took the leg with it: a fresh one starts
    // from the first beat not yet rendered.
    if (pending_) {
        pending_.reset();
        leg_.reset();
    }
    read_frame_ = 0;
    base_frame_ = 0;
    limiter_stale_ = true;
    leg_start_frame_ = 0;
    leg_start_beat_ = 0;
    // The stretch goes on; only the frame numbering starts again.
    rebase_grid(0, render_beat_);
    // Two beats of lead-in from the first beat not yet rendered.
    return render_next_transition(2, config_.post_beats);
}

}  // namespace kelvo
