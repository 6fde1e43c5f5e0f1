/*
 * Chooses the next track of a mix by narrowing the field and letting rank_next order what is left.
 * pick_varied_next turns the caller's exclusions into one flag per track and runs pick_among, a
 * second time when the declined tracks have to be let back in. pick_among leaves out the recent
 * tracks, timed by played_seconds, and gives them back one by one until something ranks.
 */
#include "autodj/variety.h"

#include <algorithm>

namespace kelvo {

double played_seconds(const TrackFeatures& f) {
    const BeatGrid grid = f.grid();
    // A negative mix-in beat counts as 0: from beat -4 to beat 64 at 120 BPM is 64 * 60 / 120 = 32
    // seconds.
    if (f.has_bpm && grid.bpm > 0.0 && f.mix_out_beat > f.mix_in_beat)
        return (f.mix_out_beat - std::max(f.mix_in_beat, 0)) * 60.0 / grid.bpm;
    return f.duration_s > 0.0 ? f.duration_s : 0.0;
}

namespace {

// How many of the last entries of `played` are recent.
size_t recent_count(const std::vector<TrackFeatures>& features, const std::vector<int>& played) {
    size_t count = 0;
    double seconds = 0.0;
    for (auto it = played.rbegin(); it != played.rend() && count < static_cast<size_t>(kRecentTracks); ++it) {
        // Tested before counting, so the track that crosses the hour still counts: with tracks of
        // 500 seconds, seven make 3500 and an eighth is taken.
        if (seconds >= kRecentSeconds) break;
        ++count;
        // An index outside the features takes up a place but adds no time.
        if (*it >= 0 && static_cast<size_t>(*it) < features.size()) seconds += played_seconds(features[*it]);
    }
    return count;
}

bool by_artist(const TrackFeatures& f, const std::string& artist) { return !artist.empty() && f.artist == artist; }

bool flagged(const std::vector<bool>& flags, size_t i) { return i < flags.size() && flags[i]; }

// The rules over the tracks not `unavailable`.
bool pick_among(const std::vector<TrackFeatures>& features, const std::vector<int>& played,
                const std::vector<std::string>& recent_artists, double max_gap, std::optional<double> energy,
                const std::vector<bool>& unavailable, int& index, ScoredCandidate& scored) {
    const TrackFeatures& last = features[played.back()];
    // The last track is always left out; fewer of the others, down to none,
    // while leaving out more would leave nothing.
    for (size_t excluded = std::max<size_t>(recent_count(features, played), 1); excluded >= 1; --excluded) {
        // Copied afresh each round, because the round before left out one track more.
        std::vector<bool> left_out = unavailable;
        for (size_t k = 0; k < excluded && k < played.size(); ++k) {
            // Counted from the newest back, so a smaller `excluded` frees the oldest first: for
            // played 3, 1, 4, two leave out 4 and 1, one only 4.
            const int track = played[played.size() - 1 - k];
            if (track >= 0 && static_cast<size_t>(track) < features.size()) left_out[track] = true;
        }
        std::vector<const TrackFeatures*> others, other_artists;
        for (size_t i = 0; i < features.size(); ++i) {
            if (left_out[i]) continue;
            others.push_back(&features[i]);
            if (!by_artist(features[i], last.artist)) other_artists.push_back(&features[i]);
        }
        for (const std::vector<const TrackFeatures*>* candidates : {&other_artists, &others}) {
            const std::vector<ScoredCandidate> ranked = rank_next(last, *candidates, recent_artists, max_gap, energy);
            if (ranked.empty()) continue;
            scored = ranked.front();
            // The candidates point into `features` itself, so the pointer difference is the index.
            index = static_cast<int>(scored.candidate - features.data());
            return true;
        }
    }
    return false;
}

}  // namespace

bool pick_varied_next(const std::vector<TrackFeatures>& features, const std::vector<int>& played,
                      const std::vector<std::string>& recent_artists, double max_gap, int& index,
                      ScoredCandidate& scored, const PickExclusions& excluded, std::optional<double> energy) {
    if (played.empty() || played.back() < 0 || static_cast<size_t>(played.back()) >= features.size()) return false;
    std::vector<bool> barred(features.size(), false), refused(features.size(), false);
    bool any_declined = false;
    for (size_t i = 0; i < features.size(); ++i) {
        // A barred track is refused too, so the second pass can only widen the choice.
        barred[i] = refused[i] = flagged(excluded.barred, i);
        if (!barred[i] && flagged(excluded.declined, i)) refused[i] = any_declined = true;
    }
    // This pass runs through every relaxation of the recent rule first, so a recent track comes
    // back before a declined one does.
    if (any_declined && pick_among(features, played, recent_artists, max_gap, energy, refused, index, scored))
        return true;
    return pick_among(features, played, recent_artists, max_gap, energy, barred, index, scored);
}

}  // namespace kelvo
