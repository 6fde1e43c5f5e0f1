// The engine's own time stretcher: a phase vocoder (2048-frame Hann window,
// 512-frame synthesis hop) with identity phase locking. All channels follow
// the phase evolution of the mid spectrum and keep their own phase offset to
// it, so the stereo image survives the stretch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/fft.h"
#include "stretch/stretcher.h"

namespace kelvo {

class PhaseVocoder : public TimeStretcher {
public:
    PhaseVocoder(int channels, double sample_rate);

    void set_rate(double rate) override;
    double rate() const override;
    // Keep the rate, the target and the step reports.
    void set_input(const float* data, size_t frames) override;
    void set_input_view(const float* data, size_t frames) override;
    void set_target_output_frames(size_t frames) override;
    bool step() override;
    double read_pos_frames() const override;
    size_t write_pos_frames() const override;
    int64_t last_frame0() const override;
    size_t last_write_before() const override;
    double last_input_to_output_scale() const override;
    // Phases carry on from the previous frame; non-finite deltas are ignored.
    void adjust_read_pos(double delta_frames) override;
    const std::vector<float>& output() const override;
    void finish() override;
    size_t take_output(std::vector<float>& out) override;

private:
    void begin(const float* data, size_t frames);
    // Output frame i, once no step adds to it any more, scaled back by the
    // window overlap at i - taken_.
    void normalised_frames(size_t count, float* out) const;
    void analyse(int64_t frame0);
    void load_windowed(int64_t frame0, size_t channel, double* frame) const;
    void choose_synthesis_phase(double analysis_hop);
    void synthesise();

    // The algorithm works in frames only, so the sample rate is not kept.
    int channels_;
    double rate_ = 1.0;

    std::vector<float> input_;  // the copy set_input makes
    const float* in_ = nullptr;
    size_t input_frames_ = 0;
    double read_pos_ = 0.0;
    size_t write_pos_ = 0;
    size_t target_output_frames_ = 0;

    int64_t last_frame0_ = 0;
    size_t last_write_before_ = 0;
    double last_scale_ = 1.0;

    // Both start at output frame taken_.
    size_t taken_ = 0;
    std::vector<float> accumulator_;
    std::vector<float> window_sum_;
    std::vector<float> output_;

    bool first_frame_ = true;
    std::vector<double> previous_analysis_phase_;
    std::vector<double> previous_synthesis_phase_;

    Fft fft_;

    // Per-step scratch, kept between steps so stepping does not allocate.
    std::vector<double> fft_re_;
    std::vector<double> fft_im_;
    std::vector<double> channel_re_;  // channels x bins
    std::vector<double> channel_im_;
    std::vector<double> mid_phase_;
    std::vector<double> mid_magnitude_;
    std::vector<double> predicted_phase_;
    std::vector<double> synthesis_phase_;
    std::vector<double> rotation_re_;
    std::vector<double> rotation_im_;
    std::vector<size_t> peaks_;
};

}  // namespace kelvo
