/*
 * Renders one transition by filling two buffers and then summing them onto the output. The
 * constructor sets up both legs and beat counters, and advance() spends those counters, the
 * outgoing side first. When the incoming track is not beat-matched, its audio is read whole in the
 * constructor and its counter starts at zero. finish() runs whatever rendering is left, shapes the
 * window according to the kind, and hands the incoming leg to the caller, so it can be called once
 * per job.
 */
#include "mix/transition_job.h"

#include <algorithm>
#include <cmath>

#include "common/beats.h"
#include "mix/declick.h"
#include "mix/mix_buffer.h"
#include "mix/transition_treatments.h"

namespace kelvo {

namespace {

constexpr double kHalfPi = 1.57079632679489661923;

// Paired with fade_in, the squared gains at each frame sum to one. For a window of 4 frames this
// gives 1, 0.92, 0.71, 0.38 against 0, 0.38, 0.71, 0.92.
void fade_out(std::vector<float>& a, size_t start, size_t win) {
    for (size_t k = 0; k < win && start + k < a.size() / 2; ++k) {
        const double x = std::min(static_cast<double>(k) / static_cast<double>(win), 1.0);
        const float g = static_cast<float>(std::cos(x * kHalfPi));
        a[(start + k) * 2] *= g;
        a[(start + k) * 2 + 1] *= g;
    }
}

void fade_in(std::vector<float>& b, size_t win) {
    // A buffer shorter than the window stops part way up the curve, because the divisor below
    // stays the full window. A zero window skips the loop, and with it the division.
    const size_t n = std::min(win, b.size() / 2);
    for (size_t k = 0; k < n; ++k) {
        const float g = static_cast<float>(std::sin(static_cast<double>(k) / static_cast<double>(win) * kHalfPi));
        b[k * 2] *= g;
        b[k * 2 + 1] *= g;
    }
}

}  // namespace

bool transition_synchronised(const TransitionSpec& spec) {
    return spec.type != TransitionType::PureFade && spec.beat_sync;
}

int transition_window_beats(const TransitionSpec& spec) {
    // 0 or less gives 6, 1 gives 2 and 40 gives 16.
    if (spec.window_beats <= 0) return 6;
    if (spec.window_beats <= 2) return 2;
    return std::min(spec.window_beats, 16);
}

int lead_in_beats_needed(TransitionType type) {
    return type == TransitionType::Chop || type == TransitionType::Spinback ? 2 : 0;
}

// Members initialise in declaration order, so window_beats_ must stay declared ahead of the two
// counters computed from it. With 4 beats before, a window of 8 and 2 after, they start at 12 and
// 10.
TransitionJob::TransitionJob(const Track& a, std::unique_ptr<LegStream> a_leg, const Track& b, int b_beat,
                             const TransitionRender& render, const IncomingTempo& incoming)
    : a_id_(a.id),
      b_id_(b.id),
      render_(render),
      window_beats_(transition_window_beats(render.spec)),
      a_leg_(std::move(a_leg)),
      a_beats_left_(std::max(render.pre_beats, 0) + window_beats_),
      b_beats_left_(window_beats_ + std::max(render.post_beats, 0)) {
    const double b_start = render.phase_beats * b.frames_per_beat() + b.beat_frame(b_beat);
    if (render.spec.type == TransitionType::HardCut) {
        // Cut to, the incoming track is heard whole from its first frame: it
        // rises from its own frames before it.
        b_lead_in_ = b.read_frames(std::llround(b_start) - static_cast<int64_t>(kSwitchFrames), kSwitchFrames);
        for (float& x : b_lead_in_) x *= render.b_gain;
    }
    const std::shared_ptr<const OutputGrid> b_grid =
        incoming.grid ? incoming.grid : std::make_shared<OutputGrid>(render.master_bpm);
    if (transition_synchronised(render.spec)) {
        const int b_window = incoming.window_beats > 0 ? incoming.window_beats : window_beats_;
        // Counted in the incoming track's own beats: a window of 8 that spans 16 of them, with 4
        // after, leaves 20 to render.
        b_beats_left_ = b_window + std::max(render.post_beats, 0);
        incoming_beats_ = b_beats_left_;
        b_leg_ =
            std::make_unique<LegStream>(b, b_beat, render.phase_beats, b_grid, render.kind, render.b_gain, b_window);
        if (render.spec.type == TransitionType::HardCut) {
            // A stretch starts from nothing; at full level that would be a
            // step, so it takes over from the track read as it is.
            std::vector<float> lead = b.read_frames(std::llround(b_start), kDeclickFrames);
            for (float& x : lead) x *= render.b_gain;
            b_leg_->blend_in_from(std::move(lead));
        }
    } else {
        // Unsynchronised, the incoming track keeps its own tempo for the
        // piece, read as it is; its leg then goes on on its grid.
        const double fb = b.frames_per_beat();
        b_buf_ =
            b.read_frames(std::llround(render.phase_beats * fb + b.beat_frame(b_beat)), frames_of(fb * b_beats_left_));
        for (float& x : b_buf_) x *= render.b_gain;
        // The leg starts on the beat where the buffer just read ends, so the caller carries on
        // from there.
        const int leg_beat = add_beats(b_beat, b_beats_left_);
        b_leg_ = std::make_unique<LegStream>(b, leg_beat, 0.0, b_grid, render.kind, render.b_gain);
        std::vector<float> lead = b.read_frames(std::llround(b.beat_frame(leg_beat)), kDeclickFrames);
        for (float& x : lead) x *= render.b_gain;
        b_leg_->blend_in_from(std::move(lead));
        incoming_beats_ = b_beats_left_;
        // b_buf_ is already complete, so advance() must not render from this leg. incoming_beats_
        // keeps the count for the caller.
        b_beats_left_ = 0;
    }
}

TransitionJob::~TransitionJob() = default;

bool TransitionJob::done() const { return a_beats_left_ == 0 && b_beats_left_ == 0; }

bool TransitionJob::advance(int beats) {
    // At least one beat per call guarantees progress, which the loop in finish() relies on to end.
    beats = std::max(beats, 1);
    if (a_beats_left_ > 0) {
        // The lead-in and the window come apart, so the window's start is known.
        const int pre_left = a_beats_left_ - window_beats_;
        // With 4 beats of lead-in, a window of 8 and steps of 6, the calls render 4, 6 and 2
        // beats.
        const int n = pre_left > 0 ? std::min(beats, pre_left) : std::min(beats, a_beats_left_);
        a_leg_->render_beats(a_buf_, n);
        a_beats_left_ -= n;
        // Stopping exactly at the boundary makes this true once. With no lead-in it is never true,
        // and pre_frames_ rightly stays 0.
        if (a_beats_left_ == window_beats_) pre_frames_ = a_buf_.size() / 2;
    } else if (b_beats_left_ > 0) {
        const int n = std::min(beats, b_beats_left_);
        b_leg_->render_beats(b_buf_, n);
        b_beats_left_ -= n;
    }
    return done();
}

std::unique_ptr<LegStream> TransitionJob::finish(std::vector<float>& out, TransitionLog& log) {
    while (!advance(window_beats_)) {}
    const TransitionSpec& spec = render_.spec;
    const double fpb = frames_per_beat(render_.master_bpm);
    const size_t pre = pre_frames_;
    // Measured from the frames actually rendered, not computed from beats, so the shaping ends
    // exactly where a_buf_ does.
    const size_t win = a_buf_.size() / 2 - pre;
    log.from = a_id_;
    log.to = b_id_;
    log.type = transition_type_name(spec.type);
    log.mode = spec.type == TransitionType::PureFade ? "purefade" : "beatmatched";
    log.window_beats = window_beats_;
    log.fallback = !transition_synchronised(spec);
    if (log.fallback) {
        log.rate_center = 1.0;
        log.rate_final = 1.0;
    } else {
        b_leg_->report_to(log);
    }

    switch (spec.type) {
        case TransitionType::LowEnd:
            // The lead-in serves as the filter's history. The window ends the buffer, so there is
            // nothing to release over.
            lowpass_sweep(a_buf_.data() + pre * 2, {pre, win, 0}, spec.lowpass_from_hz, spec.lowpass_to_hz);
            break;
        case TransitionType::Echo: {
            // The repeats are of the track as it was, at full level, and ring
            // on into the tail from where the window leaves off.
            const std::vector<float> echo = echo_of(a_buf_, pre, win, fpb, spec);
            fade_out(a_buf_, pre, win);
            add_into(a_buf_, pre, echo);
            break;
        }
        case TransitionType::Chop: treat_chop(a_buf_, pre, win, fpb, spec); break;
        case TransitionType::Spinback: treat_spinback(a_buf_, pre, win, fpb, spec); break;
        case TransitionType::Brake: treat_brake(a_buf_, pre, win, spec); break;
        default: break;
    }

    // Equal-power fades.
    std::vector<float> b_lead_in;
    if (spec.type == TransitionType::HardCut) {
        b_lead_in = treat_hard_cut(a_buf_, pre, b_buf_, b_lead_in_);
    } else {
        // These three are already closed or faded by the switch above; a second fade would apply
        // the curve twice.
        if (spec.type != TransitionType::Chop && spec.type != TransitionType::Spinback &&
            spec.type != TransitionType::Echo)
            fade_out(a_buf_, pre, win);
        fade_in(b_buf_, win);
    }
    if (spec.type == TransitionType::LowEnd) {
        const size_t b_frames = b_buf_.size() / 2;
        const size_t swept = std::min(win, b_frames);
        // The release is capped by the frames left after the sweep, so it cannot run past the
        // buffer. fade_in has already silenced the first frame, so the filter settles on silence.
        highpass_sweep(b_buf_.data(), {0, swept, std::min(kDeclickFrames, b_frames - swept)}, spec.highpass_from_hz,
                       spec.highpass_to_hz);
    }

    // Taken before anything is added, since all three parts are placed relative to the old end of
    // the output.
    const size_t base = out.size() / 2;
    add_into(out, base, a_buf_);
    // treat_hard_cut returns no more frames than the lead-in holds, so this offset cannot fall
    // below base. For other kinds the vector is empty.
    add_into(out, base + pre - b_lead_in.size() / 2, b_lead_in);
    add_into(out, base + pre, b_buf_);
    return std::move(b_leg_);
}

}  // namespace kelvo
