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

// Scales `frames` interleaved stereo frames down to silence along the fall
// of a switch.
void fade_to_silence(float* interleaved, size_t frames) {
    for (size_t k = 0; k < frames; ++k) {
        const float g = static_cast<float>(switch_out_gain(k, frames));
        interleaved[k * 2] *= g;
        interleaved[k * 2 + 1] *= g;
    }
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
    const size_t frames = a.size() / 2;
    const size_t slice = std::min(frames_of(spec.chop_beats * fpb), window_start);
    const size_t s = slice == 0 ? 1 : slice;
    // With no material before the window the slice is the window's first frame.
    const size_t source_start = window_start - slice;
    // The joins below reach back this far before the slice.
    const size_t lead = std::min(kSwitchFrames, source_start);
    const size_t first = source_start - lead;
    const std::vector<float> untreated(a.begin() + static_cast<std::ptrdiff_t>(first * 2), a.end());
    auto untreated_at = [&](size_t frame, int c) {
        const size_t i = (frame - first) * 2 + static_cast<size_t>(c);
        return i < untreated.size() ? untreated[i] : 0.0f;
    };
    const size_t end = std::min(window_start + window_frames, frames);
    for (size_t k = 0; window_start + k < end; ++k) {
        const double g = kGains[std::min<size_t>(k / s, 5)];
        for (int c = 0; c < 2; ++c)
            a[(window_start + k) * 2 + c] = static_cast<float>(g * untreated_at(source_start + k % s, c));
    }
    // Each repeat begins whole on its beat: the sound before it gives way
    // over the frames just before the beat while the frames that lead up to
    // the slice rise, as far as the material before the slice reaches. A
    // held frame has no joins to smooth.
    for (size_t join = 0; slice >= 2 * kSwitchFrames && window_start + join < end; join += s) {
        const size_t repeat = join / s;
        const double g_old = repeat == 0 ? 1.0 : kGains[std::min<size_t>(repeat - 1, 5)];
        const double g_new = kGains[std::min<size_t>(repeat, 5)];
        for (size_t i = 0; i < kSwitchFrames; ++i) {
            const size_t at = window_start + join + i - lead;
            if (at >= end) break;
            const double fade_out = g_old * switch_out_gain(i, kSwitchFrames);
            const double fade_in = g_new * switch_in_gain(i, kSwitchFrames);
            for (int c = 0; c < 2; ++c) {
                const double old_sound = untreated_at(window_start + i - lead, c);
                const double new_sound = untreated_at(source_start + i - lead, c);
                a[at * 2 + c] = static_cast<float>(fade_out * old_sound + fade_in * new_sound);
            }
        }
    }
    // The last repeat stops where the window ends.
    const size_t closing = std::min(kSwitchFrames, end - window_start);
    fade_to_silence(a.data() + (end - closing) * 2, closing);
}

void treat_spinback(std::vector<float>& a, size_t window_start, size_t window_frames, double fpb,
                    const TransitionSpec& spec) {
    const size_t frames = a.size() / 2;
    // The track turns back over the last frames before the window: forward it
    // gives way to those same frames backward, mirrored about the switch's
    // middle, and the spin goes on backward from there. So the window's own
    // material, its first beat among it, is never heard.
    const size_t lead = std::min(kSwitchFrames, window_start);
    const size_t turn = window_start - lead;
    const size_t n = std::min(frames_of(spec.spinback_beats * fpb), turn);
    const size_t m = frames_of(fpb);
    const std::vector<float> reversed = reverse_copy(a.data() + (turn - n) * 2, n, 2);
    std::vector<double> rates(m);
    for (size_t i = 0; i < m; ++i) rates[i] = 1.0 + 2.0 * static_cast<double>(i) / static_cast<double>(m);
    const std::vector<float> spun = variable_rate_resample(reversed.data(), n, 2, rates, m);
    // The spin lasts a beat, or less where it runs out of material to read.
    size_t spin_frames = 0;
    for (double pos = 0.0; spin_frames < m && pos + 1.0 < static_cast<double>(n); ++spin_frames)
        pos += rates[spin_frames];
    const std::vector<float> untreated(
        a.begin() + static_cast<std::ptrdiff_t>(turn * 2),
        a.begin() + static_cast<std::ptrdiff_t>(std::min(turn + kSwitchFrames, frames) * 2));
    auto untreated_at = [&](size_t frame, int c) {
        const size_t i = (frame - turn) * 2 + static_cast<size_t>(c);
        return i < untreated.size() ? untreated[i] : 0.0f;
    };
    const size_t end = std::min(window_start + window_frames, frames);
    for (size_t k = 0; window_start + k < end; ++k) {
        for (int c = 0; c < 2; ++c) a[(window_start + k) * 2 + c] = k < spin_frames ? spun[k * 2 + c] : 0.0f;
    }
    // Without room before the window the switch ends within the spin.
    for (size_t i = 0; i < kSwitchFrames && turn + i < end; ++i) {
        const size_t at = turn + i;
        for (int c = 0; c < 2; ++c) {
            const double forward = untreated_at(at, c);
            double backward = 0.0;
            if (at < window_start)
                backward = untreated_at(window_start - 1 - i, c);
            else if (at - window_start < spin_frames)
                backward = spun[(at - window_start) * 2 + c];
            a[at * 2 + c] = static_cast<float>(mirror_out_gain(i, kSwitchFrames) * forward +
                                               mirror_in_gain(i, kSwitchFrames) * backward);
        }
    }
    // The spin stops a beat in.
    const size_t spin_end = window_start + std::min(spin_frames, end - window_start);
    const size_t closing = std::min(kSwitchFrames, spin_end - window_start);
    fade_to_silence(a.data() + (spin_end - closing) * 2, closing);
}

std::vector<float> treat_hard_cut(std::vector<float>& a, size_t window_start, std::vector<float>& b,
                                  const std::vector<float>& b_lead_in) {
    const size_t a_frames = a.size() / 2;
    const size_t lead = std::min({kSwitchFrames, window_start, b_lead_in.size() / 2});
    const size_t fade_from = window_start - lead;
    for (size_t k = fade_from; k < a_frames; ++k) {
        const size_t i = k - fade_from;
        const float g = i < kSwitchFrames ? static_cast<float>(switch_out_gain(i, kSwitchFrames)) : 0.0f;
        a[k * 2] *= g;
        a[k * 2 + 1] *= g;
    }
    std::vector<float> lead_in(b_lead_in.end() - static_cast<std::ptrdiff_t>(lead * 2), b_lead_in.end());
    for (size_t i = 0; i < kSwitchFrames; ++i) {
        float* frame = i < lead ? &lead_in[i * 2] : i - lead < b.size() / 2 ? &b[(i - lead) * 2] : nullptr;
        if (frame == nullptr) break;
        const float g = static_cast<float>(switch_in_gain(i, kSwitchFrames));
        frame[0] *= g;
        frame[1] *= g;
    }
    return lead_in;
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
