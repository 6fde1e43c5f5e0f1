// TimeStretcher on top of the Rubber Band library's real-time stretcher
// (finer engine, no worker threads). The whole input is handed over at once
// and the library is fed from it on demand, so the read position can jump:
// a jump starts a fresh library instance at the new place.
//
// The library always runs in stereo: a mono input goes to both of its
// channels and comes back as their mean; channels past the second come out
// silent (the engine only stretches stereo).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "stretch/stretcher.h"

namespace RubberBand {
class RubberBandStretcher;
}

namespace kelvo {

class RubberBandStretcher : public TimeStretcher {
public:
    RubberBandStretcher(int channels, double sample_rate);
    ~RubberBandStretcher() override;
    RubberBandStretcher(const RubberBandStretcher&) = delete;
    RubberBandStretcher& operator=(const RubberBandStretcher&) = delete;

    void set_rate(double rate) override;
    double rate() const override { return rate_; }
    void set_input(const float* data, size_t frames) override;
    void set_input_view(const float* data, size_t frames) override;
    void set_target_output_frames(size_t frames) override { target_output_frames_ = frames; }
    bool step() override;
    double read_pos_frames() const override { return read_pos_; }
    size_t write_pos_frames() const override { return write_pos_; }

    int64_t last_frame0() const override { return last_frame0_; }
    size_t last_write_before() const override { return last_write_before_; }
    double last_input_to_output_scale() const override { return last_scale_; }

    void adjust_read_pos(double delta_frames) override;
    const std::vector<float>& output() const override { return output_; }
    void finish() override;
    size_t take_output(std::vector<float>& out) override;

private:
    void begin(const float* data, size_t frames);
    // Replaces the library instance with one that expects this many input
    // frames from the current feed position.
    void create_stretcher(size_t expected_frames);
    void feed_pad();
    bool feed_chunk(size_t frames);
    void drain_available();
    void grow_scratch(size_t frames);
    size_t queued_frames() const;

    int channels_;
    double sample_rate_;
    double rate_ = 1.0;

    std::vector<float> input_;  // the copy set_input makes
    const float* in_ = nullptr;
    size_t input_frames_ = 0;
    double read_pos_ = 0.0;
    size_t fed_frames_ = 0;
    size_t write_pos_ = 0;

    int64_t last_frame0_ = 0;
    size_t last_write_before_ = 0;
    double last_scale_ = 1.0;
    size_t target_output_frames_ = 0;

    // Both start at output frame taken_.
    size_t taken_ = 0;
    std::vector<float> accumulator_;
    std::vector<float> weight_;
    std::vector<float> output_;
    std::vector<float> queue_;  // interleaved stereo
    size_t queue_read_ = 0;

    std::unique_ptr<RubberBand::RubberBandStretcher> library_;
    size_t start_pad_ = 0;
    size_t delay_to_drop_ = 0;  // start delay still to discard from the output
    bool pad_fed_ = false;
    bool final_fed_ = false;

    std::vector<float> scratch_in_[2];
    std::vector<float> scratch_out_[2];
};

}  // namespace kelvo
