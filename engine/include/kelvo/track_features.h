// The analysis record of one track and its JSON form (the element of the
// library file, the features text of the C interface and the seed resource).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kelvo/engine_rate.h"
#include "kelvo/json.h"

namespace kelvo {

// One structural section, in beats of the track's own grid: start <= b < end.
struct Segment {
    std::string kind;
    int start_beat = 0;
    int end_beat = 0;
    double energy = 0.0;  // 0..10; negative means not measured
};

struct Calibration {
    bool manual = false;
    double first_beat_offset_s = 0.0;
    double bpm_scale = 1.0;
    double nudge_ms = 0.0;
    int downbeat_beat = 0;
};

struct BeatGrid {
    double bpm = 0.0;
    double first_beat_s = 0.0;
    double sample_rate = kEngineRate;
};

struct TrackFeatures {
    std::string path;
    std::string title;
    std::string artist;
    double duration_s = 0.0;
    bool has_bpm = false;
    double bpm = 0.0;
    double bpm_confidence = 0.0;
    double first_beat_s = 0.0;
    std::string camelot;
    double key_confidence = 0.0;
    double energy = 0.0;
    double loudness_db = -99.0;
    // dBTP of the whole track; unknown in records written before it was
    // measured.
    std::optional<double> true_peak_db;
    // LUFS of the body of the passage a mix plays, from mix_in_beat to
    // mix_out_beat: the mean of its louder half, so that a track with a long
    // quiet intro, breakdown or ending is matched by what the listener hears
    // as its level. Unknown in records written before it was measured and
    // for tracks without a grid.
    std::optional<double> mix_loudness_db;
    std::vector<Segment> segments;
    int mix_in_beat = 0;
    int mix_out_beat = 0;  // 0 or less: not set
    double low_in = 0.0;
    double low_out = 0.0;
    int analyser_version = 0;
    Calibration calibration;
    std::string source = "local";

    // Analysed by a current analyser and carrying a tempo.
    bool measured() const { return analyser_version >= 2 && has_bpm; }

    // The grid with the user's calibration applied.
    BeatGrid grid() const;

    const Segment* segment_at_beat(int beat) const;
    // Energy of the first segment of that kind, or -1.0.
    double segment_energy(const std::string& kind) const;

    Json to_json() const;
    // Reads the keys present in `j`; absent or mistyped keys keep `out`'s
    // values. Returns whether `out` ends up with a path.
    static bool from_json(const Json& j, TrackFeatures& out);
};

}  // namespace kelvo
