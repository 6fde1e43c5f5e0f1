#pragma once

#include <cstddef>

namespace quorvel {

// One block as the device is handed it: after the fade-in, the effects chain
// and the limiter. `firstRingFrame` is the ring's read total at the block's
// first frame taken from the ring (RingBuffer::readTotal counts the same
// way), `framesFromRing` how many came from it (fewer than `frames` on an
// underrun), and the limiter plays them `delayFrames` late.
struct OutputBlock {
    const float* left = nullptr;
    const float* right = nullptr;  // null on a one-channel device: the left is both
    int frames = 0;
    double sampleRate = 0.0;
    size_t firstRingFrame = 0;
    size_t framesFromRing = 0;
    int delayFrames = 0;
};

// Sees every block the device is handed while the mix sounds (not while it
// is paused). Called on the audio thread: it must neither lock, allocate
// nor wait.
class OutputTap {
public:
    virtual ~OutputTap() = default;
    virtual void blockPlayed(const OutputBlock& block) noexcept = 0;
};

}  // namespace quorvel
