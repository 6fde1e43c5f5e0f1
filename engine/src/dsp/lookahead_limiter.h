// The last stage before the listener: a peak limiter that keeps every sample
// at or under a ceiling without bending the waveform. It looks ahead rather
// than delaying: each block comes with the audio that follows it, so the gain
// is already down when a peak arrives, and a block comes out at the frame it
// went in. Audio that never reaches the ceiling passes bit for bit.
//
// One instance serves one stereo stream, on one thread at a time; process()
// never allocates. The engine's mix bus runs it ahead of its read position;
// a caller with no audio ahead (a device callback) delays its stream by
// kLookaheadFrames and hands that much over as look-ahead.
#pragma once

#include <cstddef>
#include <vector>

#include "kelvo/engine_rate.h"

namespace kelvo {

class LookaheadLimiter {
public:
    // -1 dBFS: a little room for the peaks between samples of a D/A converter
    // and for a lossy encoder downstream.
    static constexpr float kCeiling = 0.891250938f;
    // The gain at a frame depends on this many frames after it (3 ms at the
    // engine's rate).
    static constexpr size_t kLookaheadFrames = 130;
    // Longer than a cycle of the lowest bass, so the gain does not follow the
    // waveform, and short enough to leave the music after a peak alone soon.
    static constexpr double kReleaseSeconds = 0.02;

    explicit LookaheadLimiter(double sample_rate = kEngineRate);

    // Limits `frames` interleaved stereo frames of `in` into `out` (`out`
    // may be null: the state moves on, nothing is written). `in` goes on for
    // `ahead` frames after them, of which up to kLookaheadFrames are read;
    // fewer than that only where the audio ends, or a peak coming later than
    // the look-ahead saw is clamped to the ceiling instead of limited.
    // Successive calls carry one stream on: each call's `in` starts at the
    // frame after the last call's, and the frames a call looked ahead at must
    // not have changed since.
    void process(const float* in, size_t frames, size_t ahead, float* out);
    // Forgets the stream: the next call starts afresh with no gain reduction.
    void reset();

private:
    struct Held {
        size_t frame;
        float gain;
    };
    // Box averages of the gain deficit (1 - gain): a zero deficit stays
    // exactly zero, so unlimited audio keeps a gain of exactly 1.
    struct Box {
        std::vector<double> values;
        size_t at = 0;
        size_t nonzero = 0;
        double sum = 0.0;
        double push(double deficit);
        void fill(double deficit);
    };

    void hold(size_t frame, float gain);

    std::vector<Held> held_;  // ring: frames ahead, gains rising front to back
    size_t held_front_ = 0;
    size_t held_count_ = 0;
    size_t next_frame_ = 0;    // of the stream, the next to come out
    size_t pushed_frames_ = 0; // of the stream, seen so far
    double gain_ = 1.0;        // held and released, before smoothing
    bool started_ = false;     // a stream starts at the gain its first frames need
    double release_step_;
    Box first_;
    Box second_;
};

}  // namespace kelvo
