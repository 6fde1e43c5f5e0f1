#include "mix/transition_treatments.h"

#include <algorithm>
#include <cmath>

#include "dsp/biquad.h"
#include "dsp/feedback_delay.h"
#include "dsp/reverse.h"
#include "dsp/varispeed.h"
#include "kelvo/engine_rate.h"
#include "mix/declick.h"
#include "mix/mix_buffer.h"

namespace kelvo {

namespace {

constexpr double kQ = 0.707;
constexpr size_t kSweepBlock = 256;

// Long enough for the sections' ringing to die away at the lowest cut-offs
// swept.
constexpr size_t kPrimeFrames = 4096;

template <typename Design>
void sweep(float* interleaved, const SweepSpan& span, double from_hz, double to_hz, Design design) {
    const size_t frames = span.frames;
    if (span.history + frames + span.release == 0) return;
    StereoBiquad filter;
    design(filter, from_hz);
    // A cold section would meet a sounding signal as a step; one run on what
    // led up to the sweep meets it as it was already passing it.
    const size_t primed = std::min(span.history, kPrimeFrames);
    const float* first = primed > 0 ? interleaved - primed * 2 : interleaved;
    filter.settle(first[0], first[1]);
    std::vector<float> discarded(first, first + primed * 2);
    filter.process(discarded.data(), primed);
    for (size_t s = 0; s < frames; s += kSweepBlock) {
        const double t = frames == 1 ? 0.0 : static_cast<double>(s) / static_cast<double>(frames - 1);
        design(filter, from_hz * std::pow(to_hz / from_hz, t));
        filter.process(interleaved + s * 2, std::min(kSweepBlock, frames - s));
    }
    // Where the filter stops, its phase shift would stop with it.
    float* after = interleaved + frames * 2;
    std::vector<float> filtered(after, after + span.release * 2);
    filter.process(filtered.data(), span.release);
    crossfade_from(after, filtered.data(), span.release);
}

}  // namespace

void lowpass_sweep(float* interleaved, const SweepSpan& span, double from_hz, double to_hz) {
    sweep(interleaved, span, from_hz, to_hz, [](StereoBiquad& f, double hz) { f.set_lowpass(hz, kQ, kEngineRate); });
}

void highpass_sweep(float* interleaved, const SweepSpan& span, double from_hz, double to_hz) {
    sweep(interleaved, span, from_hz, to_hz, [](StereoBiquad& f, double hz) { f.set_highpass(hz, kQ, kEngineRate); });
}

std::vector<float> echo_of(const std::vector<float>& a, size_t window_start, size_t window_frames, double fpb,
                           const TransitionSpec& spec) {
    const size_t frames = std::min(window_frames, a.size() / 2 - std::min(window_start, a.size() / 2));
    std::vector<float> send(frames_of(spec.echo_tail_beats * fpb) * 2 + frames * 2, 0.0f);
    std::copy(a.begin() + static_cast<std::ptrdiff_t>(window_start * 2),
              a.begin() + static_cast<std::ptrdiff_t>((window_start + frames) * 2), send.begin());
    // Opened or closed at once, a sounding track would come back a delay
    // later as a step: the send opens and closes over a few milliseconds.
    const size_t ramp = std::min(kDeclickFrames, frames / 2);
    ramp_in(send.data(), ramp);
    ramp_out(send.data() + (frames - ramp) * 2, ramp);
    std::vector<float> echo = send;
    apply_feedback_delay(echo, 2, kEngineRate, fpb * spec.echo_delay_beats / kEngineRate, spec.echo_feedback,
                         spec.echo_wet);
    for (size_t i = 0; i < echo.size(); ++i) echo[i] -= send[i];
    // The tail is cut where it ends; what still rings there closes.
    const size_t closing = std::min(kDeclickFrames, echo.size() / 2);
    ramp_out(echo.data() + (echo.size() / 2 - closing) * 2, closing);
    return echo;
}

void treat_chop(std::vector<float>& a, size_t window_start, size_t window_frames, double fpb,
                const TransitionSpec& spec) {
    static const double kGains[] = {1.0, 0.8, 0.65, 0.5, 0.38, 0.28};
    const size_t slice = std::min(frames_of(spec.chop_beats * fpb), window_start);
    const size_t s = slice == 0 ? 1 : slice;
    // With no material before the window the slice is the window's first frame.
    const size_t source_start = window_start - slice;
    const std::vector<float> source(
        a.begin() + static_cast<std::ptrdiff_t>(source_start * 2),
        a.begin() + static_cast<std::ptrdiff_t>(std::min(source_start + s, a.size() / 2) * 2));
    for (size_t k = 0; k < window_frames && window_start + k < a.size() / 2; ++k) {
        const size_t from = k % s;
        const double g = kGains[std::min<size_t>(k / s, 5)];
        for (int c = 0; c < 2; ++c) {
            const float x = from * 2 + c < source.size() ? source[from * 2 + c] : 0.0f;
            a[(window_start + k) * 2 + c] = static_cast<float>(g * x);
        }
    }
}

void treat_spinback(std::vector<float>& a, size_t window_start, size_t window_frames, double fpb,
                    const TransitionSpec& spec) {
    const size_t n = std::min(frames_of(spec.spinback_beats * fpb), window_start);
    const size_t m = frames_of(fpb);
    const std::vector<float> reversed = reverse_copy(a.data() + (window_start - n) * 2, n, 2);
    std::vector<double> rates(m);
    for (size_t i = 0; i < m; ++i) rates[i] = 1.0 + 2.0 * static_cast<double>(i) / static_cast<double>(m);
    const std::vector<float> spun = variable_rate_resample(reversed.data(), n, 2, rates, m);
    for (size_t k = 0; k < window_frames && window_start + k < a.size() / 2; ++k) {
        for (int c = 0; c < 2; ++c) a[(window_start + k) * 2 + c] = k < m ? spun[k * 2 + c] : 0.0f;
    }
}

void treat_brake(std::vector<float>& a, size_t window_start, size_t window_frames, const TransitionSpec& spec) {
    const size_t win = std::min(window_frames, a.size() / 2 - std::min(window_start, a.size() / 2));
    std::vector<double> rates(win);
    for (size_t j = 0; j < win; ++j)
        rates[j] = 1.0 + (static_cast<double>(j) / static_cast<double>(window_frames)) * (spec.brake_end_rate - 1.0);
    const std::vector<float> braked = variable_rate_resample(a.data() + window_start * 2, win, 2, rates, win);
    std::copy(braked.begin(), braked.end(), a.begin() + static_cast<std::ptrdiff_t>(window_start * 2));
}

}  // namespace kelvo
