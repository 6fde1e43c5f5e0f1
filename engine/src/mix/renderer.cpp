#include "mix/renderer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/beats.h"
#include "kelvo/engine_rate.h"

namespace kelvo {

namespace {

size_t frames_of(double x) { return x > 0.0 ? static_cast<size_t>(std::llround(x)) : 0; }

void add_into(std::vector<float>& out, size_t out_frame, const std::vector<float>& piece, size_t frames) {
    const size_t needed = (out_frame + frames) * 2;
    if (out.size() < needed) out.resize(needed, 0.0f);
    const size_t samples = std::min(frames * 2, piece.size());
    float* dst = out.data() + out_frame * 2;
    for (size_t i = 0; i < samples; ++i) dst[i] += piece[i];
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

std::unique_ptr<LegStream> render_transition_from_leg(std::vector<float>& out, const Track& a,
                                                      std::unique_ptr<LegStream> a_leg, const Track& b, int b_beat,
                                                      const TransitionRender& r, TransitionLog& log) {
    TransitionJob job(a, std::move(a_leg), b, b_beat, r);
    return job.finish(out, log);
}

int render_transition_spec(std::vector<float>& out, const Track& a, int a_beat, const Track& b, int b_beat,
                           int pre_beats, int post_beats, const TransitionSpec& spec, double phase_beats,
                           double master_bpm, TransitionLog& log, StretcherKind kind) {
    const TransitionRender r{spec, pre_beats, post_beats, phase_beats, master_bpm, kind, 1.0f};
    render_transition_from_leg(out, a, std::make_unique<LegStream>(a, a_beat, 0.0, master_bpm, kind), b, b_beat, r,
                               log);
    return add_beats(add_beats(b_beat, transition_window_beats(spec)), post_beats);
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
