#include "stretch/rubberband_stretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

#include "kelvo/engine_rate.h"

namespace kelvo {
namespace {

using Library = RubberBand::RubberBandStretcher;

// Real-time mode so the ratio can follow set_rate between steps; no threads
// because the engine starts none. The transient and detector flags steer
// only the older R2 engine, should a library give that instead of the finer
// one: smooth transients keep it from resetting phases at drum hits.
constexpr Library::Options kOptions = Library::OptionProcessRealTime | Library::OptionTransientsSmooth |
                                      Library::OptionDetectorPercussive | Library::OptionThreadingNever |
                                      Library::OptionEngineFiner;
static_assert(kOptions == 0x20010601, "stretcher options changed");

constexpr double kPitchScale = 1.0;  // tempo changes only
constexpr size_t kLibraryChannels = 2;
constexpr size_t kStepFrames = 512;
constexpr size_t kMaxCallFrames = 4096;
constexpr size_t kFallbackFeedFrames = 1024;
constexpr size_t kInitialScratchFrames = 8192;
constexpr int kMaxFeedPasses = 64;

// The library supports 8 to 192 kHz and complains on stderr outside that;
// a negative or NaN rate has no size_t value at all.
size_t library_sample_rate(double sample_rate) {
    if (!(sample_rate >= 8000.0)) return 8000;
    return static_cast<size_t>(std::llround(std::min(sample_rate, 192000.0)));
}

}  // namespace

RubberBandStretcher::RubberBandStretcher(int channels, double sample_rate)
    : channels_(std::max(1, channels)), sample_rate_(sample_rate) {
    grow_scratch(kInitialScratchFrames);
}

RubberBandStretcher::~RubberBandStretcher() = default;

void RubberBandStretcher::set_rate(double rate) {
    if (!stretch_rate_in_bounds(rate)) return;
    rate_ = rate;
    if (library_) library_->setTimeRatio(1.0 / rate_);
}

void RubberBandStretcher::set_input(const float* data, size_t frames) {
    if (data == nullptr) frames = 0;
    input_.assign(data, data + frames * channels_);
    begin(input_.data(), frames);
    // Output runs about as long as the input at the tempo changes the
    // engine makes; reserving spares the repeated copies of a growing buffer.
    accumulator_.reserve(frames * channels_);
    weight_.reserve(frames);
}

void RubberBandStretcher::set_input_view(const float* data, size_t frames) {
    input_.clear();
    begin(data, data == nullptr ? 0 : frames);
}

void RubberBandStretcher::begin(const float* data, size_t frames) {
    in_ = data;
    input_frames_ = frames;
    taken_ = 0;
    read_pos_ = 0.0;
    fed_frames_ = 0;
    write_pos_ = 0;
    accumulator_.clear();
    weight_.clear();
    output_.clear();
    queue_.clear();
    queue_read_ = 0;
    create_stretcher(frames);
}

void RubberBandStretcher::create_stretcher(size_t expected_frames) {
    library_ = std::make_unique<Library>(library_sample_rate(sample_rate_), kLibraryChannels, kOptions, 1.0 / rate_,
                                         kPitchScale);
    library_->setExpectedInputDuration(expected_frames);
    start_pad_ = library_->getPreferredStartPad();
    delay_to_drop_ = library_->getStartDelay();
    pad_fed_ = false;
    final_fed_ = false;
}

void RubberBandStretcher::grow_scratch(size_t frames) {
    for (int c = 0; c < 2; ++c) {
        if (scratch_in_[c].size() < frames) scratch_in_[c].resize(frames);
        if (scratch_out_[c].size() < frames) scratch_out_[c].resize(frames);
    }
}

// Left to itself the real-time stretcher fades in the start of the audio and
// delivers it late. The silence it asks for goes in ahead of the audio and
// its start delay is dropped from the output, so input frame x comes out at
// x / rate: the step reports depend on that.
void RubberBandStretcher::feed_pad() {
    if (pad_fed_) return;
    pad_fed_ = true;
    const size_t block = std::min(start_pad_, kMaxCallFrames);
    for (auto& channel : scratch_in_) std::fill(channel.begin(), channel.begin() + block, 0.0f);
    const float* const channels[2] = {scratch_in_[0].data(), scratch_in_[1].data()};
    for (size_t left = start_pad_; left > 0;) {
        const size_t n = std::min(left, block);
        library_->process(channels, n, false);
        left -= n;
    }
}

bool RubberBandStretcher::feed_chunk(size_t frames) {
    if (fed_frames_ >= input_frames_) return false;
    feed_pad();
    frames = std::min(frames, input_frames_ - fed_frames_);
    grow_scratch(frames);
    const size_t right_channel = channels_ > 1 ? 1 : 0;
    const float* source = in_ + fed_frames_ * channels_;
    for (size_t i = 0; i < frames; ++i, source += channels_) {
        scratch_in_[0][i] = source[0];
        scratch_in_[1][i] = source[right_channel];
    }
    const bool final = fed_frames_ + frames >= input_frames_;
    const float* const channels[2] = {scratch_in_[0].data(), scratch_in_[1].data()};
    library_->process(channels, frames, final);
    fed_frames_ += frames;
    final_fed_ = final;
    return true;
}

size_t RubberBandStretcher::queued_frames() const { return queue_.size() / kLibraryChannels - queue_read_; }

void RubberBandStretcher::drain_available() {
    // Frames already handed out are dropped first, so the queue stays a few
    // blocks long however long the input is.
    queue_.erase(queue_.begin(), queue_.begin() + queue_read_ * kLibraryChannels);
    queue_read_ = 0;

    float* const channels[2] = {scratch_out_[0].data(), scratch_out_[1].data()};
    // available() is -1 once the library has delivered its last frame.
    for (int available = library_->available(); available > 0; available = library_->available()) {
        const size_t wanted = std::min(static_cast<size_t>(available), kMaxCallFrames);
        const size_t got = library_->retrieve(channels, wanted);
        if (got == 0) break;
        const size_t dropped = std::min(got, delay_to_drop_);
        delay_to_drop_ -= dropped;
        const size_t old_size = queue_.size();
        queue_.resize(old_size + (got - dropped) * kLibraryChannels);
        float* target = queue_.data() + old_size;
        for (size_t i = dropped; i < got; ++i, target += kLibraryChannels) {
            target[0] = scratch_out_[0][i];
            target[1] = scratch_out_[1][i];
        }
    }
}

bool RubberBandStretcher::step() {
    if (!library_) return false;
    if (target_output_frames_ > 0 && write_pos_ >= target_output_frames_) return false;
    if (read_pos_ >= static_cast<double>(input_frames_) && queued_frames() == 0 && final_fed_) return false;

    if (queued_frames() < kStepFrames) {
        for (int pass = 0; pass < kMaxFeedPasses; ++pass) {
            const size_t queued_before = queued_frames();
            if (fed_frames_ < input_frames_) {
                const size_t required = library_->getSamplesRequired();
                feed_chunk(required == 0 ? kFallbackFeedFrames : std::min(required, kMaxCallFrames));
            } else {
                final_fed_ = true;
            }
            drain_available();
            const bool exhausted = fed_frames_ >= input_frames_ && final_fed_;
            if (queued_frames() >= kStepFrames || (exhausted && queued_frames() == queued_before)) break;
        }
    }

    const size_t count = std::min(queued_frames(), kStepFrames);
    if (count == 0) return false;

    last_write_before_ = write_pos_;
    last_frame0_ = std::llround(read_pos_);
    last_scale_ = 1.0 / rate_;

    const size_t at = write_pos_ - taken_;
    accumulator_.resize((at + count) * channels_, 0.0f);
    weight_.resize(at + count, 1.0f);
    const float* source = queue_.data() + queue_read_ * kLibraryChannels;
    for (size_t i = 0; i < count; ++i, source += kLibraryChannels) {
        float* target = accumulator_.data() + (at + i) * channels_;
        if (channels_ == 1) {
            target[0] = 0.5f * (source[0] + source[1]);
        } else {
            target[0] = source[0];
            target[1] = source[1];
        }
    }
    queue_read_ += count;

    read_pos_ += static_cast<double>(count) * rate_;
    write_pos_ += count;
    return true;
}

void RubberBandStretcher::adjust_read_pos(double delta_frames) {
    if (!std::isfinite(delta_frames)) return;
    read_pos_ = std::clamp(read_pos_ + delta_frames, 0.0, static_cast<double>(input_frames_));
    fed_frames_ = static_cast<size_t>(std::llround(read_pos_));
    queue_.clear();
    queue_read_ = 0;
    create_stretcher(input_frames_ - fed_frames_);
}

void RubberBandStretcher::finish() {
    size_t frames = write_pos_;
    if (target_output_frames_ > 0) frames = std::min(frames, target_output_frames_);
    frames = frames > taken_ ? frames - taken_ : 0;
    output_.assign(frames * channels_, 0.0f);
    for (size_t i = 0; i < frames; ++i) {
        const float weight = i < weight_.size() ? weight_[i] : 0.0f;
        if (weight <= 1e-6f) continue;
        const float gain = 1.0f / weight;
        for (int c = 0; c < channels_; ++c) output_[i * channels_ + c] = accumulator_[i * channels_ + c] * gain;
    }
}

// Frames leave the queue finished: everything written can be taken.
size_t RubberBandStretcher::take_output(std::vector<float>& out) {
    size_t until = write_pos_;
    if (target_output_frames_ > 0) until = std::min(until, target_output_frames_);
    if (until <= taken_) return 0;
    const size_t frames = until - taken_;
    const size_t samples = frames * static_cast<size_t>(channels_);
    out.insert(out.end(), accumulator_.begin(), accumulator_.begin() + static_cast<std::ptrdiff_t>(samples));
    accumulator_.erase(accumulator_.begin(), accumulator_.begin() + static_cast<std::ptrdiff_t>(samples));
    weight_.erase(weight_.begin(), weight_.begin() + static_cast<std::ptrdiff_t>(frames));
    taken_ = until;
    return frames;
}

int rb_engine_version() {
    const Library probe(library_sample_rate(kEngineRate), kLibraryChannels, kOptions, 1.0, kPitchScale);
    return probe.getEngineVersion();
}

}  // namespace kelvo
