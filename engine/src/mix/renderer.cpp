#include "mix/renderer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/beats.h"
#include "kelvo/engine_rate.h"
#include "mix/leg_stream.h"
#include "mix/transition_treatments.h"

namespace kelvo {

namespace {

constexpr double kHalfPi = 1.57079632679489661923;

size_t frames_of(double x) { return x > 0.0 ? static_cast<size_t>(std::llround(x)) : 0; }

void add_into(std::vector<float>& out, size_t out_frame, const std::vector<float>& piece, size_t frames) {
    const size_t needed = (out_frame + frames) * 2;
    if (out.size() < needed) out.resize(needed, 0.0f);
    const size_t samples = std::min(frames * 2, piece.size());
    float* dst = out.data() + out_frame * 2;
    for (size_t i = 0; i < samples; ++i) dst[i] += piece[i];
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
    LegStream leg(track, start_beat, 0.0, target_bpm, kind);
    std::vector<float> piece;
    const size_t added = leg.render_beats(piece, beats);
    add_into(out, out_frame, piece, added);
    return added;
}

std::unique_ptr<LegStream> render_transition_from_leg(std::vector<float>& out, const Track& a, LegStream& a_leg,
                                                      const Track& b, int b_beat, const TransitionRender& r,
                                                      TransitionLog& log) {
    const TransitionSpec& spec = r.spec;
    const double fpb = frames_per_beat(r.master_bpm);
    const int w = clamp_window(spec.window_beats);
    log.from = a.id;
    log.to = b.id;
    log.type = transition_type_name(spec.type);
    log.mode = spec.type == TransitionType::PureFade ? "purefade" : "beatmatched";
    log.window_beats = w;
    log.fallback = false;

    // Outgoing: its leg goes on; its own grid defines the output grid.
    std::vector<float> a_buf;
    const size_t pre = a_leg.render_beats(a_buf, r.pre_beats);
    const size_t win = a_leg.render_beats(a_buf, w);

    // Incoming: a leg of its own that the next pieces carry on.
    const bool sync = spec.type != TransitionType::PureFade && spec.beat_sync;
    std::unique_ptr<LegStream> b_leg;
    std::vector<float> b_buf;
    if (sync) {
        b_leg = std::make_unique<LegStream>(b, b_beat, r.phase_beats, r.master_bpm, r.kind, r.b_gain, w);
        b_leg->render_beats(b_buf, w + r.post_beats);
        b_leg->report_to(log);
    } else {
        // Unsynchronised, the incoming track keeps its own tempo for the
        // piece; its leg then continues at the master tempo.
        log.fallback = true;
        log.rate_center = 1.0;
        log.rate_final = 1.0;
        const double fb = b.frames_per_beat();
        b_buf =
            b.read_frames(std::llround(r.phase_beats * fb + b.beat_frame(b_beat)), frames_of(fb * (w + r.post_beats)));
        for (float& x : b_buf) x *= r.b_gain;
        b_leg = std::make_unique<LegStream>(b, b_beat + w + r.post_beats, 0.0, r.master_bpm, r.kind, r.b_gain);
    }

    // The kind's treatment of A's window.
    switch (spec.type) {
        case TransitionType::LowEnd:
            lowpass_sweep(a_buf.data() + pre * 2, win, spec.lowpass_from_hz, spec.lowpass_to_hz);
            break;
        case TransitionType::Echo: treat_echo(a_buf, pre, fpb, spec); break;
        case TransitionType::Chop: treat_chop(a_buf, pre, win, fpb, spec); break;
        case TransitionType::Spinback: treat_spinback(a_buf, pre, win, fpb, spec); break;
        case TransitionType::Brake: treat_brake(a_buf, pre, win, spec); break;
        default: break;
    }

    // Equal-power fades.
    if (spec.type == TransitionType::HardCut) {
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
    return b_leg;
}

int render_transition_spec(std::vector<float>& out, const Track& a, int a_beat, const Track& b, int b_beat,
                           int pre_beats, int post_beats, const TransitionSpec& spec, double phase_beats,
                           double master_bpm, TransitionLog& log, StretcherKind kind) {
    LegStream a_leg(a, a_beat, 0.0, master_bpm, kind);
    const TransitionRender r{spec, pre_beats, post_beats, phase_beats, master_bpm, kind, 1.0f};
    render_transition_from_leg(out, a, a_leg, b, b_beat, r, log);
    return b_beat + clamp_window(spec.window_beats) + post_beats;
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
