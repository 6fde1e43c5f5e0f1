/*
 * Gives owned and lent audio the same pointer-and-length view; lent memory goes back when the last
 * shared_ptr drops it.
 */
#include "common/shared_audio.h"

namespace kelvo {

std::shared_ptr<const SharedAudio> SharedAudio::owning(std::vector<float> samples) {
    std::shared_ptr<SharedAudio> audio(new SharedAudio());
    audio->owned_ = std::move(samples);
    // Taken after the move, so it points into the member's storage; 5 floats would count as 2
    // frames.
    audio->data_ = audio->owned_.data();
    audio->frames_ = audio->owned_.size() / 2;
    return audio;
}

std::shared_ptr<const SharedAudio> SharedAudio::lent(const float* data, size_t frames, Release release, void* context) {
    std::shared_ptr<SharedAudio> audio(new SharedAudio());
    audio->data_ = data;
    audio->frames_ = frames;
    audio->release_ = release;
    audio->context_ = context;
    return audio;
}

SharedAudio::~SharedAudio() {
    if (release_ != nullptr) release_(context_);
}

}  // namespace kelvo
