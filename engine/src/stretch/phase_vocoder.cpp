/*
 * Changes the speed of audio without changing its pitch. A step reads a window of 2048 input
 * frames at the read position, works out phases that let the partials run on smoothly, and
 * overlaps the result into an accumulator at the write position. The write position then moves 512
 * frames and the read position 512 times the rate, so the two hops set the speed. Setting an input
 * restarts all of this; then step() is called until it returns false, with take_output() draining
 * in between or finish() collecting what is left.
 */
#include "stretch/phase_vocoder.h"

#include <algorithm>
#include <cmath>

namespace kelvo {

namespace {

// BeatCorrector's kAnalysisSpan has the same value and must change with it, as it looks for beats
// inside the span that one step reads.
constexpr size_t kFrameSize = 2048;
constexpr size_t kBins = kFrameSize / 2 + 1;
constexpr size_t kSynthesisHop = 512;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// Peaks quieter than this fraction of the loudest bin are noise, not partials.
constexpr double kPeakFloor = 0.01;

// Maps to (-pi, pi]. Reducing with floor rather than fmod costs a fraction
// of the time (this runs twice per bin and step) and adds rounding far below
// anything audible.
double wrap_phase(double x) {
    double r = x + kPi;
    // Three quarters of a turn, 1.5 pi, has become 2.5 pi here, is reduced to 0.5 pi and returns
    // as -0.5 pi.
    if (!(r > 0.0 && r < kTwoPi)) r -= kTwoPi * std::floor(r / kTwoPi);
    if (r <= 0.0) r += kTwoPi;
    return r - kPi;
}

double bin_frequency(size_t k) { return kTwoPi * static_cast<double>(k) / static_cast<double>(kFrameSize); }

size_t bin_distance(size_t a, size_t b) { return a > b ? a - b : b - a; }

// The analysis and synthesis window, the same for every vocoder.
const std::vector<float>& hann_window() {
    static const std::vector<float> window = [] {
        std::vector<float> w(kFrameSize);
        for (size_t n = 0; n < kFrameSize; ++n) {
            w[n] = static_cast<float>(
                0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(n) / static_cast<double>(kFrameSize - 1)));
        }
        return w;
    }();
    return window;
}

}  // namespace

PhaseVocoder::PhaseVocoder(int channels, double /*sample_rate*/)
    : channels_(std::max(channels, 1)),
      previous_analysis_phase_(kBins, 0.0),
      previous_synthesis_phase_(kBins, 0.0),
      fft_(kFrameSize),
      fft_re_(kFrameSize),
      fft_im_(kFrameSize),
      channel_re_(kBins * static_cast<size_t>(channels_)),
      channel_im_(kBins * static_cast<size_t>(channels_)),
      mid_phase_(kBins),
      mid_magnitude_(kBins),
      predicted_phase_(kBins),
      synthesis_phase_(kBins),
      rotation_re_(kBins),
      rotation_im_(kBins) {
    peaks_.reserve(kBins);
}

void PhaseVocoder::set_rate(double rate) {
    if (stretch_rate_in_bounds(rate)) rate_ = rate;
}

double PhaseVocoder::rate() const { return rate_; }

void PhaseVocoder::set_input(const float* data, size_t frames) {
    if (data == nullptr) frames = 0;
    input_.assign(data, data + frames * static_cast<size_t>(channels_));
    begin(input_.data(), frames);
}

// Nothing is copied: the caller's samples must stay valid for as long as step() is called.
void PhaseVocoder::set_input_view(const float* data, size_t frames) {
    input_.clear();
    begin(data, data == nullptr ? 0 : frames);
}

// The rate and the target length are kept; phases, positions and untaken output are dropped.
void PhaseVocoder::begin(const float* data, size_t frames) {
    in_ = data;
    input_frames_ = frames;
    taken_ = 0;
    read_pos_ = 0.0;
    write_pos_ = 0;
    accumulator_.clear();
    window_sum_.clear();
    output_.clear();
    first_frame_ = true;
    std::fill(previous_analysis_phase_.begin(), previous_analysis_phase_.end(), 0.0);
    std::fill(previous_synthesis_phase_.begin(), previous_synthesis_phase_.end(), 0.0);
}

// 0 means no limit. Otherwise output is trimmed to it: with a target of 1000, steps write at 0 and
// 512, the third is refused at 1024, and 1000 frames come out.
void PhaseVocoder::set_target_output_frames(size_t frames) { target_output_frames_ = frames; }

double PhaseVocoder::read_pos_frames() const { return read_pos_; }

size_t PhaseVocoder::write_pos_frames() const { return write_pos_; }

int64_t PhaseVocoder::last_frame0() const { return last_frame0_; }

size_t PhaseVocoder::last_write_before() const { return last_write_before_; }

double PhaseVocoder::last_input_to_output_scale() const { return last_scale_; }

void PhaseVocoder::adjust_read_pos(double delta_frames) {
    // The position may end up negative or past the input: load_windowed() fills in silence before
    // the start, and step() stops past the end.
    if (std::isfinite(delta_frames)) read_pos_ += delta_frames;
}

const std::vector<float>& PhaseVocoder::output() const { return output_; }

bool PhaseVocoder::step() {
    if (target_output_frames_ != 0 && write_pos_ >= target_output_frames_) return false;
    if (!(read_pos_ < static_cast<double>(input_frames_))) return false;

    const size_t channels = static_cast<size_t>(channels_);
    const double analysis_hop = static_cast<double>(kSynthesisHop) * rate_;
    // Saved before anything moves, so a caller can place input in the output: at rate 1.25, input
    // 1000 frames after last_frame0_ lands 800 frames after last_write_before_.
    last_write_before_ = write_pos_;
    last_frame0_ = std::llround(read_pos_);
    last_scale_ = 1.0 / rate_;

    // The accumulator begins at output frame taken_, not 0, and must reach one window past the
    // write position. Once drained up to the write position it holds 1536 frames, so 512 silent
    // ones are added.
    const size_t needed = write_pos_ - taken_ + kFrameSize;
    if (window_sum_.size() < needed) {
        accumulator_.resize(needed * channels, 0.0f);
        window_sum_.resize(needed, 0.0f);
    }

    analyse(last_frame0_);
    choose_synthesis_phase(analysis_hop);
    synthesise();

    previous_analysis_phase_ = mid_phase_;
    previous_synthesis_phase_ = synthesis_phase_;
    const std::vector<float>& window = hann_window();
    float* sum = window_sum_.data() + (write_pos_ - taken_);
    // Squared because the window is applied twice, in analyse() and in synthesise();
    // normalised_frames() divides by this sum.
    for (size_t n = 0; n < kFrameSize; ++n) sum[n] += window[n] * window[n];

    read_pos_ += analysis_hop;
    write_pos_ += kSynthesisHop;
    first_frame_ = false;
    return true;
}

// Real frames go through the FFT two channels at a time, one as the real
// and one as the imaginary part; conjugate symmetry separates the spectra.
void PhaseVocoder::analyse(int64_t frame0) {
    const size_t channels = static_cast<size_t>(channels_);
    for (size_t first = 0; first < channels; first += 2) {
        const bool pair = first + 1 < channels;
        load_windowed(frame0, first, fft_re_.data());
        if (pair) {
            load_windowed(frame0, first + 1, fft_im_.data());
        } else {
            std::fill(fft_im_.begin(), fft_im_.end(), 0.0);
        }
        fft_.forward(fft_re_.data(), fft_im_.data());

        double* a_re = channel_re_.data() + first * kBins;
        double* a_im = channel_im_.data() + first * kBins;
        if (!pair) {
            std::copy_n(fft_re_.begin(), kBins, a_re);
            std::copy_n(fft_im_.begin(), kBins, a_im);
            continue;
        }
        double* b_re = a_re + kBins;
        double* b_im = a_im + kBins;
        for (size_t k = 0; k < kBins; ++k) {
            // With a + ib as input, bin k holds A + iB and the conjugate of its mirror A - iB;
            // half their sum gives A, and half their difference, divided by i, gives B. The
            // remainder makes bin 0 its own mirror.
            const size_t mirror = (kFrameSize - k) % kFrameSize;
            a_re[k] = 0.5 * (fft_re_[k] + fft_re_[mirror]);
            a_im[k] = 0.5 * (fft_im_[k] - fft_im_[mirror]);
            b_re[k] = 0.5 * (fft_im_[k] + fft_im_[mirror]);
            b_im[k] = 0.5 * (fft_re_[mirror] - fft_re_[k]);
        }
    }

    // Phases are chosen once, from the average of the channels, so that all channels turn alike
    // and keep their phase differences.
    for (size_t k = 0; k < kBins; ++k) {
        double sum_re = 0.0;
        double sum_im = 0.0;
        for (size_t c = 0; c < channels; ++c) {
            sum_re += channel_re_[c * kBins + k];
            sum_im += channel_im_[c * kBins + k];
        }
        const double re = sum_re / static_cast<double>(channels);
        const double im = sum_im / static_cast<double>(channels);
        mid_magnitude_[k] = std::sqrt(re * re + im * im);
        mid_phase_[k] = std::atan2(im, re);
    }
}

void PhaseVocoder::load_windowed(int64_t frame0, size_t channel, double* frame) const {
    const size_t channels = static_cast<size_t>(channels_);
    const std::vector<float>& window = hann_window();
    for (size_t n = 0; n < kFrameSize; ++n) {
        const int64_t at = frame0 + static_cast<int64_t>(n);
        const bool inside = at >= 0 && static_cast<uint64_t>(at) < input_frames_;
        frame[n] = inside ? window[n] * static_cast<double>(in_[static_cast<size_t>(at) * channels + channel]) : 0.0;
    }
}

void PhaseVocoder::choose_synthesis_phase(double analysis_hop) {
    // With no earlier step to continue from, the input's own phases are taken, so the first frame
    // passes unturned.
    if (first_frame_) {
        synthesis_phase_ = mid_phase_;
        return;
    }
    const double synthesis_hop = static_cast<double>(kSynthesisHop);
    for (size_t k = 0; k < kBins; ++k) {
        const double omega = bin_frequency(k);
        // What the phase moved beyond the bin's centre frequency gives the partial's true
        // frequency. With a hop of 640, a deviation of 0.64 is 0.001 radians per frame, which adds
        // 0.512 over the 512 output frames.
        const double deviation = wrap_phase(mid_phase_[k] - previous_analysis_phase_[k] - omega * analysis_hop);
        predicted_phase_[k] = previous_synthesis_phase_[k] + (omega + deviation / analysis_hop) * synthesis_hop;
    }

    const double loudest = *std::max_element(mid_magnitude_.begin(), mid_magnitude_.end());
    const double floor = kPeakFloor * loudest;
    peaks_.clear();
    for (size_t p = 1; p + 1 < kBins; ++p) {
        const double m = mid_magnitude_[p];
        // The uneven comparisons let a flat top count once: of magnitudes 3, 5, 5, 2 the first 5
        // is the peak. In silence the floor is 0 and no bin exceeds it.
        if (m > mid_magnitude_[p - 1] && m >= mid_magnitude_[p + 1] && m > floor) peaks_.push_back(p);
    }

    if (peaks_.empty()) {
        synthesis_phase_ = predicted_phase_;
    } else {
        // Identity phase locking: every bin keeps its phase relation to the
        // nearest peak (the lower one on a tie), which moves as a partial.
        size_t nearest = 0;
        for (size_t k = 0; k < kBins; ++k) {
            // Bins rise, so the nearest peak can only move up and one pass is enough. With peaks
            // at 10 and 20, bin 15 stays with 10 and bin 16 goes to 20.
            while (nearest + 1 < peaks_.size() &&
                   bin_distance(peaks_[nearest + 1], k) < bin_distance(peaks_[nearest], k)) {
                ++nearest;
            }
            const size_t p = peaks_[nearest];
            synthesis_phase_[k] = predicted_phase_[p] + wrap_phase(mid_phase_[k] - mid_phase_[p]);
        }
    }
    // The edge bins of a real signal are real and can't be turned to any other phase, so they
    // follow the input.
    synthesis_phase_[0] = mid_phase_[0];
    synthesis_phase_[kBins - 1] = mid_phase_[kBins - 1];
}

void PhaseVocoder::synthesise() {
    // Each channel's bin gets the synthesis phase plus its own offset to the
    // mid phase, at its own magnitude. That is the channel's bin turned by
    // (synthesis phase - mid phase), one rotation shared by all channels.
    // The edge bins keep the channel's own value.
    rotation_re_[0] = rotation_re_[kBins - 1] = 1.0;
    rotation_im_[0] = rotation_im_[kBins - 1] = 0.0;
    for (size_t k = 1; k + 1 < kBins; ++k) {
        const double turn = synthesis_phase_[k] - mid_phase_[k];
        rotation_re_[k] = std::cos(turn);
        rotation_im_[k] = std::sin(turn);
    }

    // Both channels of a pair come out real, so one inverse FFT of
    // (first + i * second) returns the first as its real and the second as
    // its imaginary part.
    const size_t channels = static_cast<size_t>(channels_);
    const std::vector<float>& window = hann_window();
    for (size_t first = 0; first < channels; first += 2) {
        const bool pair = first + 1 < channels;
        const double* a_re = channel_re_.data() + first * kBins;
        const double* a_im = channel_im_.data() + first * kBins;
        for (size_t k = 0; k < kBins; ++k) {
            const double ya_re = a_re[k] * rotation_re_[k] - a_im[k] * rotation_im_[k];
            const double ya_im = a_re[k] * rotation_im_[k] + a_im[k] * rotation_re_[k];
            double yb_re = 0.0;
            double yb_im = 0.0;
            if (pair) {
                const double b_re = a_re[kBins + k];
                const double b_im = a_im[kBins + k];
                yb_re = b_re * rotation_re_[k] - b_im * rotation_im_[k];
                yb_im = b_re * rotation_im_[k] + b_im * rotation_re_[k];
            }
            fft_re_[k] = ya_re - yb_im;
            fft_im_[k] = ya_im + yb_re;
            // The upper half of the spectrum is the mirror image that makes both results real. Bin
            // 0 would be written at index 2048, past the buffer, and bin 1024 is its own mirror.
            if (k != 0 && k != kBins - 1) {
                fft_re_[kFrameSize - k] = ya_re + yb_im;
                fft_im_[kFrameSize - k] = yb_re - ya_im;
            }
        }
        fft_.inverse(fft_re_.data(), fft_im_.data());
        float* out = accumulator_.data() + (write_pos_ - taken_) * channels + first;
        for (size_t n = 0; n < kFrameSize; ++n) {
            float* frame = out + n * channels;
            frame[0] = static_cast<float>(frame[0] + window[n] * fft_re_[n]);
            if (pair) frame[1] = static_cast<float>(frame[1] + window[n] * fft_im_[n]);
        }
    }
}

void PhaseVocoder::normalised_frames(size_t count, float* out) const {
    const size_t channels = static_cast<size_t>(channels_);
    for (size_t i = 0; i < count; ++i) {
        const double sum = i < window_sum_.size() ? window_sum_[i] : 0.0;
        // The window starts at zero, so the very first output frame has a sum of 0 and is made
        // silent instead of being divided by zero.
        const double gain = sum > 1e-12 ? 1.0 / sum : 0.0;
        for (size_t c = 0; c < channels; ++c) {
            const size_t at = i * channels + c;
            out[at] = at < accumulator_.size() ? static_cast<float>(accumulator_[at] * gain) : 0.0f;
        }
    }
}

void PhaseVocoder::finish() {
    size_t frames = write_pos_;
    if (target_output_frames_ != 0) frames = std::min(frames, target_output_frames_);
    // What take_output() has already handed out is left out here. taken_ is not advanced, so a
    // second call gives the same frames.
    frames = frames > taken_ ? frames - taken_ : 0;
    output_.assign(frames * static_cast<size_t>(channels_), 0.0f);
    normalised_frames(frames, output_.data());
}

// Frames before the write position get no more overlap from later steps.
size_t PhaseVocoder::take_output(std::vector<float>& out) {
    size_t until = write_pos_;
    if (target_output_frames_ != 0) until = std::min(until, target_output_frames_);
    if (until <= taken_) return 0;
    const size_t frames = until - taken_;
    const size_t channels = static_cast<size_t>(channels_);
    const size_t old_size = out.size();
    out.resize(old_size + frames * channels);
    normalised_frames(frames, out.data() + old_size);
    // Dropping the taken frames moves index 0 to the new taken_, which the indexing in step() and
    // synthesise() relies on; the tail kept is the overlap that later steps add to.
    const size_t dropped = std::min(frames, window_sum_.size());
    accumulator_.erase(accumulator_.begin(), accumulator_.begin() + static_cast<std::ptrdiff_t>(dropped * channels));
    window_sum_.erase(window_sum_.begin(), window_sum_.begin() + static_cast<std::ptrdiff_t>(dropped));
    taken_ = until;
    return frames;
}

}  // namespace kelvo
