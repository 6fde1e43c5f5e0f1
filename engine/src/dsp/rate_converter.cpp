#include "kelvo/rate_converter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace kelvo {

namespace {

// Frames of output made per call into the filter.
constexpr size_t kBlockFrames = 8192;

bool usable_rate(double rate) { return std::isfinite(rate) && rate > 0.0; }

}  // namespace

int64_t converted_frames(int64_t frames, double from_rate, double to_rate) {
    if (frames <= 0 || !usable_rate(from_rate) || !usable_rate(to_rate)) return 0;
    return static_cast<int64_t>(std::llround(static_cast<double>(frames) * to_rate / from_rate));
}

RateConverter::RateConverter(double from_rate, double to_rate, unsigned channels)
    : from_rate_(from_rate), to_rate_(to_rate), channels_(channels) {
    if (!usable_rate(from_rate) || !usable_rate(to_rate)) {
        failed("a sample rate is not a positive number");
        return;
    }
    if (channels == 0) {
        failed("no channels to convert");
        return;
    }
    if (from_rate == to_rate) return;
    // The high-quality recipe already puts a sweep's aliases 130 dB down;
    // the very-high one costs some 15 % more for nothing a listener hears.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: callers already run one conversion per core.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t why = nullptr;
    soxr_ = soxr_create(from_rate, to_rate, channels, &why, &io, &quality, &runtime);
    if (why != nullptr || soxr_ == nullptr) {
        soxr_delete(soxr_);
        soxr_ = nullptr;
        failed(why != nullptr ? why : "the converter cannot be made");
    }
}

RateConverter::~RateConverter() { soxr_delete(soxr_); }

bool RateConverter::failed(const char* why) {
    if (error_.empty()) error_ = std::string("sample-rate conversion: ") + why;
    return false;
}

bool RateConverter::push(const float* in, size_t frames, std::vector<float>& out) {
    if (!error_.empty()) return false;
    if (finished_) return failed("audio given after the end of the stream");
    pushed_ += static_cast<int64_t>(frames);
    if (soxr_ == nullptr) {
        out.insert(out.end(), in, in + frames * channels_);
        produced_ += static_cast<int64_t>(frames);
        return true;
    }
    return frames == 0 || process(in, frames, out);
}

bool RateConverter::finish(std::vector<float>& out) {
    if (!error_.empty()) return false;
    if (finished_) return true;
    finished_ = true;
    if (soxr_ == nullptr) return true;
    const size_t before = out.size();
    if (!process(nullptr, 0, out)) return false;
    // libsoxr's flush ends on the rounded duration itself; should a version
    // ever end a frame off, the promised length still wins, so that a probe's
    // figure stays the decoding's.
    const int64_t target = converted_frames(pushed_, from_rate_, to_rate_);
    if (produced_ > target) {
        const size_t excess = std::min(static_cast<size_t>(produced_ - target) * channels_, out.size() - before);
        out.resize(out.size() - excess);
        produced_ -= static_cast<int64_t>(excess / channels_);
    }
    if (produced_ < target) {
        out.resize(out.size() + static_cast<size_t>(target - produced_) * channels_, 0.0f);
        produced_ = target;
    }
    return true;
}

// With `in` null, drains what the filter holds after the last input. The
// output passes through a small block, so `out` grows only by what is made
// and a caller's reservation holds.
bool RateConverter::process(const float* in, size_t frames, std::vector<float>& out) {
    block_.resize(kBlockFrames * channels_);
    for (;;) {
        size_t used = 0;
        size_t made = 0;
        const soxr_error_t why = soxr_process(soxr_, in, frames, &used, block_.data(), kBlockFrames, &made);
        if (why != nullptr) return failed(why);
        out.insert(out.end(), block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(made * channels_));
        produced_ += static_cast<int64_t>(made);
        if (in == nullptr) {
            if (made == 0) return true;
            continue;
        }
        in += used * channels_;
        frames -= used;
        if (frames == 0) return true;
        if (used == 0 && made == 0) return failed("the converter stopped taking audio");
    }
}

}  // namespace kelvo
