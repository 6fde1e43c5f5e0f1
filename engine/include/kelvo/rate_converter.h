// The sample-rate converter of every path that brings an audio file to the
// engine's rate: the application's decoding and the command-line tools'.
// One converter, so that what the analyser hears is what the player plays.
//
// libsoxr at its high-quality recipe: linear phase, flat (within 0.01 dB) to
// 91 % of the lower of the two Nyquist frequencies, and everything above that
// Nyquist frequency (what would alias or image) stopped, some 130 dB down
// under a sweep. Runs on the calling thread only. One object converts one stream; objects are
// independent, an object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct soxr;

namespace kelvo {

// The frames a conversion of `frames` frames gives: the same duration at the
// new rate, rounded to the nearest frame. A probe can know a decoding's length
// without decoding. 0 for a rate that is not positive and finite.
int64_t converted_frames(int64_t frames, double from_rate, double to_rate);

class RateConverter {
public:
    // `channels` interleaved float channels. Equal rates copy the audio as it is.
    RateConverter(double from_rate, double to_rate, unsigned channels);
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    // Empty while the converter works; otherwise why it cannot, and every
    // call below returns false.
    const std::string& error() const { return error_; }

    // Converts `frames` more frames, appending to `out` what the filter has
    // ready; it holds back a few milliseconds until later input or finish().
    // The output is the same however the input is cut into calls.
    bool push(const float* in, size_t frames, std::vector<float>& out);

    // Ends the stream: appends the held-back rest, so that `out` has gained
    // exactly converted_frames(every frame pushed) frames in all.
    bool finish(std::vector<float>& out);

private:
    bool process(const float* in, size_t frames, std::vector<float>& out);
    bool failed(const char* why);

    double from_rate_;
    double to_rate_;
    unsigned channels_;
    soxr* soxr_ = nullptr;
    int64_t pushed_ = 0;
    int64_t produced_ = 0;
    bool finished_ = false;
    std::vector<float> block_;
    std::string error_;
};

}  // namespace kelvo
