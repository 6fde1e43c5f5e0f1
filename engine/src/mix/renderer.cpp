/*
 * Adds whole beats of a track to the output, copied or stretched, and offers several ways into a
 * transition. The transition calls narrow down to one: a mode name becomes a spec, the spec gets a
 * new leg for the outgoing track, and a TransitionJob does the rendering. Callers with a running
 * leg enter at the last step, which keeps that leg's stretch unbroken.
 */
#include "mix/renderer.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/beats.h"
#include "kelvo/engine_rate.h"
#include "mix/mix_buffer.h"

namespace kelvo {

size_t append_plain(std::vector<float>& out, const Track& track, int start_beat, int beats, size_t out_frame,
                    const std::vector<float>& gain) {
    // The length is rounded once for all the beats, so rounding errors do not add up from beat to
    // beat.
    const size_t n = frames_of(beats * track.frames_per_beat());
    std::vector<float> piece = track.read_frames(std::llround(track.beat_frame(start_beat)), n);
    if (!gain.empty()) {
        // A gain curve shorter than the piece leaves the remaining frames at unity; surplus values
        // are ignored.
        for (size_t i = 0; i < n && i < gain.size(); ++i) {
            piece[i * 2] *= gain[i];
            piece[i * 2 + 1] *= gain[i];
        }
    }
    add_into(out, out_frame, piece);
    return n;
}

size_t append_stretched(std::vector<float>& out, const Track& track, int start_beat, int beats, double target_bpm,
                        size_t out_frame, StretcherKind kind) {
    if (beats < 1) return 0;
    // The leg lives for this call alone, so two calls in a row are two separate stretches.
    LegStream leg(track, start_beat, 0.0, target_bpm, kind);
    // render_beats appends at the end of its buffer, so the audio is made apart and then mixed in
    // at out_frame.
    std::vector<float> piece;
    const size_t added = leg.render_beats(piece, beats);
    add_into(out, out_frame, piece);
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
    // B's returned leg is dropped here; the caller goes on from the beat number alone.
    render_transition_from_leg(out, a, std::make_unique<LegStream>(a, a_beat, 0.0, master_bpm, kind), b, b_beat, r,
                               log);
    // With b_beat 32, a window of 6 and post_beats 4 this is beat 42; phase_beats is not included.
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
