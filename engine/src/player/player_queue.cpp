// The queue as the listener edits it while the mix plays: what is rendered
// stays, what is still to come is theirs to change, and auto-DJ fills in
// after whatever they leave.
#include <algorithm>

#include "player/player.h"

namespace kelvo {

bool Player::set_queue(std::vector<int> queue) {
    for (int index : queue)
        if (!queueable(index)) return false;
    queue_ = std::move(queue);
    autodj_picks_.clear();
    return true;
}

size_t Player::fixed_queue_len() const {
    if (!started_) return 0;
    return std::min(queue_.size(), queue_pos_ + (pending_ ? 2 : 1));
}

int Player::set_coming(std::vector<int> coming) {
    for (int index : coming)
        if (!queueable(index)) return -1;
    if (finished_) return -1;
    if (!started_) return set_queue(std::move(coming)) ? 0 : -1;
    return replace_coming(std::move(coming));
}

int Player::replace_coming(std::vector<int> coming) {
    const size_t fixed = fixed_queue_len();
    // A pick's ranking terms say how it follows the track before it: it stays
    // a pick only where the queue up to it is as it was.
    size_t same = fixed;
    while (same < queue_.size() && same - fixed < coming.size() && queue_[same] == coming[same - fixed]) ++same;
    const auto dropped = [same](const AutoDjPick& p) { return static_cast<size_t>(p.queue_pos) >= same; };
    const size_t new_len = fixed + coming.size();
    for (const AutoDjPick& p : autodj_picks_)
        if (dropped(p) && std::find(coming.begin(), coming.end(), p.track) == coming.end())
            declined_until_[static_cast<size_t>(p.track)] = new_len + static_cast<size_t>(kRecentTracks);
    autodj_picks_.erase(std::remove_if(autodj_picks_.begin(), autodj_picks_.end(), dropped), autodj_picks_.end());
    // The listener's own choice holds, even of a track auto-DJ would find
    // too recent or they declined before.
    for (int index : coming) declined_until_[static_cast<size_t>(index)] = 0;

    queue_.resize(fixed);
    queue_.insert(queue_.end(), coming.begin(), coming.end());
    autodj_top_up();
    // A transition begun keeps its incoming track; otherwise the leg ends as
    // its new next track (or none) asks.
    if (!pending_) replan_current_leg();
    return static_cast<int>(fixed);
}

bool Player::withdraw_track(int track) {
    if (!valid_track(track)) return false;
    withdrawn_[static_cast<size_t>(track)] = true;
    const size_t fixed = fixed_queue_len();
    std::vector<int> coming(queue_.begin() + static_cast<std::ptrdiff_t>(fixed), queue_.end());
    coming.erase(std::remove(coming.begin(), coming.end(), track), coming.end());
    if (fixed + coming.size() == queue_.size()) return true;
    if (!started_) {
        queue_ = std::move(coming);
        autodj_picks_.clear();
    } else if (!finished_) {
        replace_coming(std::move(coming));
    }
    return true;
}

// A track the queue holds still to come would be heard twice within a few
// tracks; a withdrawn one is gone from the library.
PickExclusions Player::pick_exclusions() const {
    PickExclusions excluded;
    excluded.barred = withdrawn_;
    for (size_t pos = queue_pos_ + 1; pos < queue_.size(); ++pos)
        if (valid_track(queue_[pos])) excluded.barred[static_cast<size_t>(queue_[pos])] = true;
    excluded.declined.resize(declined_until_.size());
    for (size_t i = 0; i < declined_until_.size(); ++i) excluded.declined[i] = queue_.size() < declined_until_[i];
    return excluded;
}

}  // namespace kelvo
