// Where an output frame lies in the mix: the track, its beat and its leg, as
// the rendered pieces describe them.
#include <algorithm>
#include <cmath>

#include "player/player.h"

namespace kelvo {

const Player::Piece* Player::piece_at(size_t frame) const {
    for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it)
        if (it->start_frame <= frame) return &*it;
    return nullptr;
}

// The piece's (outgoing) track on its `beat`, which is beat `from_grid` of
// the grid of that track's stretch, from `frame`.
Player::FrameState Player::outgoing_state(const Piece& p, size_t frame, int beat, int from_grid) const {
    return {frame,  p.queue_pos,  beat,        p.leg_start_frame, p.leg_start_beat, false,
            p.grid, p.grid_frame, p.grid_beat, p.grid->bpm_at(from_grid)};
}

// Beat g of the piece's (outgoing) track, counted from the piece's start,
// on the grid of that track's stretch.
Player::FrameState Player::outgoing_beat(const Piece& p, double g) const {
    const double from_grid = static_cast<double>(p.beat - p.grid_beat) + g;
    return outgoing_state(p, p.grid_frame + static_cast<size_t>(std::llround(p.grid->frame_of(from_grid))),
                          p.beat + static_cast<int>(g), static_cast<int>(from_grid));
}

// The whole beats from the piece's start to the last beat starting at or
// before `frame`.
double Player::outgoing_beats_into(const Piece& p, size_t frame) const {
    const double from_grid = std::floor(p.grid->beat_at(static_cast<double>(frame - p.grid_frame)));
    double g = std::max(0.0, from_grid - static_cast<double>(p.beat - p.grid_beat));
    // A beat's frame is rounded, so it may start a frame before its exact place.
    if (outgoing_beat(p, g + 1.0).frame <= frame) g += 1.0;
    return g;
}

// The whole window counts as its first beat: both tracks sound in it.
Player::FrameState Player::window_start_of(const Piece& p) const {
    const long long from_grid = std::llround(p.grid->beat_at(static_cast<double>(p.window_start_frame - p.grid_frame)));
    const long long into = from_grid - (p.beat - p.grid_beat);
    return outgoing_state(p, p.window_start_frame, p.beat + static_cast<int>(into), static_cast<int>(from_grid));
}

// Beat g of the incoming track, counted from the window's start.
Player::FrameState Player::incoming_beat(const Piece& p, double g) const {
    return {p.window_start_frame + static_cast<size_t>(std::llround(p.next_grid->frame_of(g))),
            p.next_queue_pos,
            p.next_beat + static_cast<int>(g),
            p.window_start_frame,
            p.next_beat,
            true,
            p.next_grid,
            p.window_start_frame,
            p.next_beat,
            p.next_grid->bpm_at(static_cast<int>(g))};
}

// The incoming track's whole beats from the window's start to `frame`.
double Player::incoming_beats_into(const Piece& p, size_t frame) const {
    return std::max(0.0, std::floor(p.next_grid->beat_at(static_cast<double>(frame - p.window_start_frame))));
}

bool Player::state_at_frame(size_t frame, FrameState& st) const {
    if (pieces_.empty() || !started_ || !(master_bpm_ > 0.0)) return false;
    const Piece* p = piece_at(frame);
    if (p == nullptr) return false;
    if (!p->is_transition || frame < p->window_start_frame) {
        st = outgoing_beat(*p, outgoing_beats_into(*p, frame));
    } else if (frame < p->window_start_frame + p->window_frames) {
        st = window_start_of(*p);
    } else {
        st = incoming_beat(*p, incoming_beats_into(*p, frame));
    }
    return true;
}

// The beat is computed from its own piece rather than by mapping frames back:
// a beat frame rounded down maps to the beat before it.
bool Player::beat_at_or_after(size_t frame, FrameState& st) const {
    if (!state_at_frame(frame, st)) return false;
    if (st.frame < frame) {
        const Piece* p = piece_at(frame);
        if (!p->is_transition || frame < p->window_start_frame) {
            st = outgoing_beat(*p, outgoing_beats_into(*p, frame) + 1.0);
        } else if (frame < p->window_start_frame + p->window_frames) {
            // The incoming track's first beat at or after the window's end:
            // folded at half the tempo, the window may end inside one.
            const double at_end = p->next_grid->beat_at(static_cast<double>(p->window_frames));
            st = incoming_beat(*p, std::ceil(at_end - 0.01));
        } else {
            st = incoming_beat(*p, incoming_beats_into(*p, frame) + 1.0);
        }
        // The next piece begins on a whole beat of its own, which may come
        // before the one counted on in this piece when this one ends early.
        const Piece* following = p + 1;
        if (following != pieces_.data() + pieces_.size() && following->start_frame <= st.frame)
            st = outgoing_beat(*following, 0.0);
    }
    return st.frame >= frame && st.frame <= rendered_end();
}

}  // namespace kelvo
