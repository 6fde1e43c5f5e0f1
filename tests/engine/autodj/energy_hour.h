// An hour of auto-DJ's picks over a synthetic library, without audio: the
// course the mix's energy takes under each energy direction.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "autodj/energy_course.h"
#include "autodj/variety.h"
#include "kelvo/track_features.h"

namespace kelvo_autodj_test {

// `count` records of every key, tempi of 118-130 bpm, energies of 0-10 and
// 60 artists, each mixed for three to four and a half minutes; the same for
// the same seed.
inline std::vector<kelvo::TrackFeatures> varied_library(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> bpm(118.0, 130.0), energy(0.0, 10.0);
    std::uniform_int_distribution<int> key(1, 12), side(0, 1), artist(0, 59), mix_out(400, 560);
    std::vector<kelvo::TrackFeatures> library;
    for (int i = 0; i < count; ++i) {
        kelvo::TrackFeatures f;
        f.path = "track" + std::to_string(1000 + i) + ".flac";
        f.artist = "artist " + std::to_string(artist(random));
        f.camelot = std::to_string(key(random)) + (side(random) == 0 ? "A" : "B");
        f.has_bpm = true;
        f.bpm = bpm(random);
        f.energy = energy(random);
        f.mix_in_beat = 16;
        f.mix_out_beat = mix_out(random);
        f.analyser_version = 2;
        library.push_back(f);
    }
    return library;
}

struct EnergyHour {
    std::vector<double> mean_per_slice;  // the mean energy of the tracks begun in each slice
    size_t picks = 0;
};

// Picks one track after another from `first` on, as the player's auto-DJ
// does (without a listener's edits), for `minutes` of mix; the tracks'
// energies averaged over each `slice_minutes` by the minute they begin at.
inline EnergyHour energy_hour(const std::vector<kelvo::TrackFeatures>& library, int first,
                              kelvo::EnergyDirection direction, double minutes = 60.0, double slice_minutes = 10.0) {
    const size_t slices = static_cast<size_t>(std::ceil(minutes / slice_minutes));
    std::vector<double> sums(slices, 0.0);
    std::vector<int> counts(slices, 0);
    std::vector<int> played = {first};
    std::vector<std::string> recent_artists = {library[static_cast<size_t>(first)].artist};
    kelvo::EnergyCourse course;
    course.set(direction);
    EnergyHour hour;
    double seconds = 0.0;
    while (seconds < minutes * 60.0) {
        const kelvo::TrackFeatures& now = library[static_cast<size_t>(played.back())];
        const size_t slice = static_cast<size_t>(seconds / (slice_minutes * 60.0));
        sums[slice] += now.energy;
        ++counts[slice];
        seconds += kelvo::played_seconds(now);
        int index = -1;
        kelvo::ScoredCandidate scored;
        const std::optional<double> aim = course.aim_after(now);
        if (!kelvo::pick_varied_next(library, played, recent_artists, 0.1, index, scored, {}, aim)) break;
        course.picked(aim);
        played.push_back(index);
        recent_artists.push_back(library[static_cast<size_t>(index)].artist);
        if (recent_artists.size() > 3) recent_artists.erase(recent_artists.begin());
        ++hour.picks;
    }
    for (size_t i = 0; i < slices; ++i) hour.mean_per_slice.push_back(counts[i] > 0 ? sums[i] / counts[i] : NAN);
    return hour;
}

// The track whose energy lies nearest `energy`: where an hour starts.
inline int nearest_energy(const std::vector<kelvo::TrackFeatures>& library, double energy) {
    int best = 0;
    for (size_t i = 1; i < library.size(); ++i)
        if (std::fabs(library[i].energy - energy) < std::fabs(library[static_cast<size_t>(best)].energy - energy))
            best = static_cast<int>(i);
    return best;
}

}  // namespace kelvo_autodj_test
