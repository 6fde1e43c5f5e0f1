// One playable track as the renderer and the player see it: interleaved
// stereo float audio with its beat grid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/beats.h"
#include "kelvo/engine_rate.h"

namespace kelvo {

struct Track {
    std::string id;
    std::vector<float> samples;  // interleaved stereo
    double bpm = 120.0;
    double first_beat_s = 0.0;
    double sample_rate = kEngineRate;

    size_t frames() const { return samples.size() / 2; }
    double frames_per_beat() const { return kelvo::frames_per_beat(bpm, sample_rate); }
    // Exact (fractional) frame at which beat b starts.
    double beat_frame(double b) const { return beat_start_frame(b, bpm, first_beat_s, sample_rate); }

    // `count` frames from `start`; frames outside the audio read as silence.
    std::vector<float> read_frames(int64_t start, size_t count) const;
};

}  // namespace kelvo
