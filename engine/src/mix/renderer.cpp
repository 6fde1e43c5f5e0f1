#include "mix/renderer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/beats.h"
#include "kelvo/engine_rate.h"
#include "mix/transition_treatments.h"
#include "stretch/beat_corrector.h"

namespace kelvo {

namespace {

constexpr int kChunkBeats = 16;
constexpr int kSpareBeats = 2;  // extra input so a stretcher never runs dry before its target
constexpr double kHalfPi = 1.57079632679489661923;

size_t frames_of(double x) { return x > 0.0 ? static_cast<size_t>(std::llround(x)) : 0; }

void add_into(std::vector<float>& out, size_t out_frame, const std::vector<float>& piece, size_t frames) {
    const size_t needed = (out_frame + frames) * 2;
    if (out.size() < needed) out.resize(needed, 0.0f);
    const size_t samples = std::min(frames * 2, piece.size());
    float* dst = out.data() + out_frame * 2;
    for (size_t i = 0; i < samples; ++i) dst[i] += piece[i];
}

void pad_to(std::vector<float>& buffer, size_t frames) { buffer.resize(frames * 2, 0.0f); }

// Stretches `input` at `rate` to exactly `target` frames (silence-padded).
std::vector<float> stretch_to(const std::vector<float>& input, double rate, size_t target, StretcherKind kind) {
    std::unique_ptr<TimeStretcher> stretcher(make_stretcher(kind, 2, kEngineRate));
    stretcher->set_input(input.data(), input.size() / 2);
    stretcher->set_rate(rate);
    stretcher->set_target_output_frames(target);
    while (stretcher->step()) {}
    stretcher->finish();
    std::vector<float> result = stretcher->output();
    pad_to(result, target);
    return result;
}

std::vector<float> outgoing_buffer(const Track& a, int a_beat, int beats, double fpb, size_t length,
                                   StretcherKind kind) {
    const double fa = a.frames_per_beat();
    const double rate = fa / fpb;
    std::vector<float> buffer;
    if (std::fabs(rate - 1.0) < 1e-9) {
        append_plain(buffer, a, a_beat, beats, 0, {});
    } else {
        const std::vector<float> input =
            a.read_frames(std::llround(a.beat_frame(a_beat)), frames_of(fa * (beats + kSpareBeats)));
        buffer = stretch_to(input, rate, length, kind);
    }
    pad_to(buffer, length);
    return buffer;
}

std::vector<float> synchronised_incoming(const Track& b, double start, int beats, double fpb, double phase_beats,
                                         int window, TransitionLog& log, StretcherKind kind) {
    const double fb = b.frames_per_beat();
    const double rc = fb / fpb;
    log.rate_center = rc;
    const std::vector<float> input = b.read_frames(std::llround(start), frames_of((beats + kSpareBeats) * fb));
    const size_t target = frames_of(beats * fpb);

    std::unique_ptr<TimeStretcher> stretcher(make_stretcher(kind, 2, kEngineRate));
    stretcher->set_input(input.data(), input.size() / 2);
    stretcher->set_rate(rc);
    stretcher->set_target_output_frames(target);
    BeatCorrector corrector(rc, fb, fpb, phase_beats, window, beats);
    while (stretcher->step()) corrector.after_step(*stretcher, log);
    stretcher->finish();

    log.rate_final = corrector.has_rate() && corrector.last_rate() > 0.0 ? corrector.last_rate() : rc;
    log.jump_corrections = corrector.jumps();
    std::vector<float> buffer = stretcher->output();
    pad_to(buffer, target);
    return buffer;
}

int clamp_window(int w) {
    if (w <= 0) return 6;
    if (w <= 2) return 2;
    return std::min(w, 16);
}

void fade_out(std::vector<float>& a, size_t start, size_t win) {
    for (size_t k = 0; k < win && start + k < a.size() / 2; ++k) {
        const double x = std::min(static_cast<double>(k) / static_cast<double>(win), 1.0);
        const float g = static_cast<float>(std::cos(x * kHalfPi));
        a[(start + k) * 2] *= g;
        a[(start + k) * 2 + 1] *= g;
    }
}

void fade_in(std::vector<float>& b, size_t win) {
    const size_t n = std::min(win, b.size() / 2);
    for (size_t k = 0; k < n; ++k) {
        const float g = static_cast<float>(std::sin(static_cast<double>(k) / static_cast<double>(win) * kHalfPi));
        b[k * 2] *= g;
        b[k * 2 + 1] *= g;
    }
}

void silence(std::vector<float>& a, size_t start, size_t frames) {
    const size_t begin = std::min(start * 2, a.size());
    const size_t end = std::min((start + frames) * 2, a.size());
    std::fill(a.begin() + static_cast<std::ptrdiff_t>(begin), a.begin() + static_cast<std::ptrdiff_t>(end), 0.0f);
}

}  // namespace

size_t append_plain(std::vector<float>& out, const Track& track, int start_beat, int beats, size_t out_frame,
                    const std::vector<float>& gain) {
    const size_t n = frames_of(beats * track.frames_per_beat());
    std::vector<float> piece = track.read_frames(std::llround(track.beat_frame(start_beat)), n);
    if (!gain.empty()) {
        for (size_t i = 0; i < n && i < gain.size(); ++i) {
            piece[i * 2] *= gain[i];
            piece[i * 2 + 1] *= gain[i];
        }
    }
    add_into(out, out_frame, piece, n);
    return n;
}

size_t append_stretched(std::vector<float>& out, const Track& track, int start_beat, int beats, double target_bpm,
                        size_t out_frame, StretcherKind kind) {
    if (beats < 1) return 0;
    const double src = track.frames_per_beat();
    const double dst = frames_per_beat(target_bpm);
    if (std::fabs(src / dst - 1.0) < 1e-9) return append_plain(out, track, start_beat, beats, out_frame, {});

    size_t added = 0;
    for (int done = 0; done < beats;) {
        const int chunk = std::min(beats - done, kChunkBeats);
        const std::vector<float> input = track.read_frames(std::llround(track.beat_frame(start_beat + done)),
                                                           frames_of((chunk + kSpareBeats) * src));
        const size_t r = frames_of(chunk * dst);
        add_into(out, out_frame + added, stretch_to(input, src / dst, r, kind), r);
        added += r;
        done += chunk;
    }
    return added;
}

int render_transition_spec(std::vector<float>& out, const Track& a, int a_beat, const Track& b, int b_beat,
                           int pre_beats, int post_beats, const TransitionSpec& spec, double phase_beats,
                           double master_bpm, TransitionLog& log, StretcherKind kind) {
    // Output grid.
    const double fpb = frames_per_beat(master_bpm);
    const int w = clamp_window(spec.window_beats);
    const size_t pre = frames_of(pre_beats * fpb);
    const size_t win = frames_of(w * fpb);
    const size_t a_length = frames_of((pre_beats + w) * fpb);
    log.from = a.id;
    log.to = b.id;
    log.type = transition_type_name(spec.type);
    log.mode = spec.type == TransitionType::PureFade ? "purefade" : "beatmatched";
    log.window_beats = w;
    log.fallback = false;

    // Outgoing: its own grid defines the output grid, so it is not corrected.
    std::vector<float> a_buf = outgoing_buffer(a, a_beat, pre_beats + w, fpb, a_length, kind);

    // Incoming.
    const double fb = b.frames_per_beat();
    const double b_start = phase_beats * fb + b.beat_frame(b_beat);
    const int b_beats = w + post_beats;
    std::vector<float> b_buf;
    if (spec.type != TransitionType::PureFade && spec.beat_sync) {
        b_buf = synchronised_incoming(b, b_start, b_beats, fpb, phase_beats, w, log, kind);
    } else {
        log.fallback = true;
        log.rate_center = 1.0;
        log.rate_final = 1.0;
        b_buf = b.read_frames(std::llround(b_start), frames_of(fb * b_beats));
    }

    // The kind's treatment of A's window.
    switch (spec.type) {
        case TransitionType::LowEnd:
            lowpass_sweep(a_buf.data() + pre * 2, std::min(win, a_buf.size() / 2 - pre), spec.lowpass_from_hz,
                          spec.lowpass_to_hz);
            break;
        case TransitionType::Echo: treat_echo(a_buf, pre, fpb, spec); break;
        case TransitionType::Chop: treat_chop(a_buf, pre, win, fpb, spec); break;
        case TransitionType::Spinback: treat_spinback(a_buf, pre, win, fpb, spec); break;
        case TransitionType::Brake: treat_brake(a_buf, pre, win, spec); break;
        default: break;
    }

    // Equal-power fades.
    const bool hard_cut = spec.type == TransitionType::HardCut;
    if (hard_cut) {
        silence(a_buf, pre, win);
    } else {
        if (spec.type != TransitionType::Chop && spec.type != TransitionType::Spinback) fade_out(a_buf, pre, win);
        fade_in(b_buf, win);
    }
    if (spec.type == TransitionType::LowEnd)
        highpass_sweep(b_buf.data(), std::min(win, b_buf.size() / 2), spec.highpass_from_hz, spec.highpass_to_hz);

    // Mix at the end of the output.
    const size_t base = out.size() / 2;
    const size_t a_extent = a_buf.size() / 2;
    const size_t b_frames = b_buf.size() / 2;
    const size_t total = std::max(base + a_extent, base + pre + b_frames);
    if (out.size() < total * 2) out.resize(total * 2, 0.0f);
    add_into(out, base, a_buf, a_extent);
    add_into(out, base + pre, b_buf, b_frames);
    return b_beat + w + post_beats;
}

TransitionSpec default_transition_spec(const std::string& mode) {
    TransitionSpec spec;
    spec.window_beats = 6;
    if (mode == "purefade") {
        spec.type = TransitionType::PureFade;
        spec.beat_sync = false;
    } else {
        spec.type = TransitionType::Beatmatched;
        spec.beat_sync = true;
    }
    return spec;
}

int render_transition_into(std::vector<float>& out, const Track& a, int a_beat, const Track& b, int b_beat,
                           int pre_beats, int post_beats, const std::string& mode, double phase_beats,
                           double master_bpm, TransitionLog& log, StretcherKind kind) {
    return render_transition_spec(out, a, a_beat, b, b_beat, pre_beats, post_beats, default_transition_spec(mode),
                                  phase_beats, master_bpm, log, kind);
}

}  // namespace kelvo
