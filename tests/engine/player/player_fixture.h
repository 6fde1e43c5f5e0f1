// The streaming player with 120 bpm click tracks, pulled as a device would.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "engine/synthetic_tracks.h"
#include "kelvo/engine_rate.h"
#include "kelvo/track_features.h"
#include "player/player.h"

namespace kelvo_player_test {

constexpr double kFpb = 60.0 / 120.0 * kelvo::kEngineRate;  // 120 bpm

inline kelvo::TrackFeatures measured(const std::string& path, int mix_out, const std::string& artist = "") {
    kelvo::TrackFeatures f;
    f.path = path;
    f.artist = artist;
    f.has_bpm = true;
    f.bpm = 120;
    f.analyser_version = 2;
    f.camelot = "8A";
    f.energy = 5;
    f.mix_out_beat = mix_out;
    return f;
}

// A 120 bpm click track of `beats` whole beats.
inline kelvo::Track track_of(const std::string& id, int beats) {
    return kelvo_test::click_track(id, 120, 0.0, beats * 0.5 + 0.1);
}

struct Fixture {
    kelvo::Player player;
    explicit Fixture(kelvo::PlayerConfig config = {}) : player(config) {}
    void add(const std::string& id, int beats, int mix_out, int start_beat = 0, const std::string& artist = "") {
        player.add_track(track_of(id, beats), measured(id, mix_out, artist), start_beat);
    }
    // Four 40-beat tracks a to d by four artists, only the first queued:
    // auto-DJ has a choice at every step.
    bool add_auto_dj_library() {
        add("a", 40, 0, 0, "one");
        add("b", 40, 0, 0, "two");
        add("c", 40, 0, 0, "three");
        add("d", 40, 0, 0, "four");
        return player.set_queue({0});
    }
    // Pulls device-sized blocks until `frames` have come out or the mix ends,
    // noting every piece before compaction drops it.
    size_t pull_frames(size_t frames) {
        std::vector<float> block(1024 * 2);
        size_t total = 0;
        while (total < frames) {
            const size_t n = player.pull(block.data(), std::min<size_t>(1024, frames - total));
            for (const auto& p : player.pieces())
                if (seen.empty() || p.start_frame > seen.back().start_frame) seen.push_back(p);
            if (n == 0) break;
            total += n;
        }
        return total;
    }
    std::vector<kelvo::Player::Piece> seen;
};

}  // namespace kelvo_player_test
