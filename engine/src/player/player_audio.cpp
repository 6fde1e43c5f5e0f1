// Which tracks' audio the player holds and will read soon: audio can come
// after the track itself, and go once the mix is done with it.
#include <algorithm>

#include "library/analysis_bounds.h"
#include "player/player.h"

namespace kelvo {

namespace {

// Beyond the track being rendered, this many queued tracks: a skip goes to
// the next at once, and a second skip soon after needs the one after it.
constexpr size_t kTracksAhead = 2;

}  // namespace

bool Player::valid_track(int index) const { return index >= 0 && static_cast<size_t>(index) < tracks_.size(); }

// The start beat and mix points a record gives are kept inside the audio;
// run again when the audio turns out longer or shorter than expected.
void Player::bound_to_audio(int index) {
    const Track& track = tracks_[index];
    // Without a tempo of its own the track takes the master tempo, which is
    // at most kMaxTempoBpm: its beats are at most as many as that allows.
    const int total = track.bpm > 0.0 ? whole_beats(track.frames(), track.bpm, track.first_beat_s)
                                      : whole_beats(track.frames(), kMaxTempoBpm, 0.0);
    clamp_mix_points(features_[index], total);
    start_beats_[index] = clamp_beat(start_beats_[index], total);
}

bool Player::supply_audio(int index, std::shared_ptr<const SharedAudio> audio) {
    if (!valid_track(index) || audio == nullptr) return false;
    Track& track = tracks_[index];
    if (track.has_audio()) return false;
    const size_t expected = track.frames();
    track.shared = std::move(audio);
    note_sample_peak(index);
    if (track.frames() == expected) return true;
    bound_to_audio(index);
    // A leg planned from the expected length ends where the real one says.
    const bool in_leg =
        queue_pos_valid() && (queue_[queue_pos_] == index || (has_next_in_queue() && queue_[queue_pos_ + 1] == index));
    if (started_ && !pending_ && !finished_ && in_leg) plan_current_leg();
    return true;
}

bool Player::release_audio(int index) {
    if (!valid_track(index) || !tracks_[index].has_audio()) return false;
    const std::vector<int> needed = needed_tracks();
    if (std::find(needed.begin(), needed.end(), index) != needed.end()) return false;
    Track& track = tracks_[index];
    track.expected_frames = track.frames();
    track.shared.reset();
    std::vector<float>().swap(track.samples);
    return true;
}

// Soonest first: the track being rendered and the queued ones after it,
// then the tracks of the last 30 s handed out, which a request at a heard
// frame may cut back into.
std::vector<int> Player::needed_tracks() const {
    std::vector<int> needed;
    const auto add_queued = [&](size_t pos) {
        if (pos >= queue_.size()) return;
        const int index = queue_[pos];
        if (valid_track(index) && std::find(needed.begin(), needed.end(), index) == needed.end())
            needed.push_back(index);
    };
    for (size_t k = 0; k <= kTracksAhead; ++k) add_queued(queue_pos_ + k);
    const size_t heard_from = read_frame_ > kKeptBehindFrames ? read_frame_ - kKeptBehindFrames : 0;
    for (const Piece& p : pieces_) {
        if (p.end_frame <= heard_from) continue;
        add_queued(static_cast<size_t>(std::max(p.queue_pos, 0)));
        if (p.is_transition) add_queued(static_cast<size_t>(std::max(p.next_queue_pos, 0)));
    }
    return needed;
}

// Heard as silence: counted so that the caller can tell the listener.
void Player::note_entry_of(int index) {
    if (valid_track(index) && !tracks_[index].has_audio()) ++entries_without_audio_;
}

}  // namespace kelvo
