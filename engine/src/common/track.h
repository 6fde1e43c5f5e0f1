// One playable track as the renderer and the player see it: interleaved
// stereo float audio with its beat grid.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/beats.h"
#include "common/shared_audio.h"
#include "kelvo/engine_rate.h"

namespace kelvo {

struct Track {
    std::string id;
    std::vector<float> samples;  // interleaved stereo, owned outright
    // Audio shared with the streams reading it, read instead of `samples`
    // when set; the player keeps every track's audio this way.
    std::shared_ptr<const SharedAudio> shared;
    // The length of audio that is still to come, while there is none.
    size_t expected_frames = 0;
    double bpm = 120.0;
    double first_beat_s = 0.0;
    double sample_rate = kEngineRate;

    bool has_audio() const { return shared != nullptr || !samples.empty(); }
    // Null without audio.
    const float* audio() const;
    size_t frames() const;
    double frames_per_beat() const { return kelvo::frames_per_beat(bpm, sample_rate); }
    // Exact (fractional) frame at which beat b starts.
    double beat_frame(double b) const { return beat_start_frame(b, bpm, first_beat_s, sample_rate); }

    // `count` frames from `start`; frames outside the audio (or all of them,
    // without audio) read as silence.
    std::vector<float> read_frames(int64_t start, size_t count) const;
};

}  // namespace kelvo
