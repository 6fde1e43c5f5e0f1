// Interleaved stereo audio that a track and the streams reading it share:
// owned by the engine, or lent by its caller and handed back through the
// caller's release function once the last reader lets go, so audio held
// elsewhere is never copied and never freed under a reader.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace kelvo {

class SharedAudio {
public:
    using Release = void (*)(void* context);

    static std::shared_ptr<const SharedAudio> owning(std::vector<float> samples);
    // `data` holds 2 x `frames` floats and stays valid and unchanged until
    // `release(context)` is called (never, when `release` is null).
    static std::shared_ptr<const SharedAudio> lent(const float* data, size_t frames, Release release, void* context);

    ~SharedAudio();
    SharedAudio(const SharedAudio&) = delete;
    SharedAudio& operator=(const SharedAudio&) = delete;

    const float* data() const { return data_; }
    size_t frames() const { return frames_; }

private:
    SharedAudio() = default;

    std::vector<float> owned_;
    const float* data_ = nullptr;
    size_t frames_ = 0;
    Release release_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace kelvo
