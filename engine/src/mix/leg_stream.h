// One track heard continuously at the output tempo from one of its beats on:
// a single stretch whose state carries from one rendered piece to the next,
// so pieces join without a seam, with the beat corrector keeping its beats on
// the output grid, which may hold one tempo or move from one to another. At
// its own steady tempo and on the beat it is a plain copy.
// Threads: used by one thread at a time, the player's; it locks nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "common/track.h"
#include "mix/output_grid.h"
#include "mix/transition_log.h"
#include "stretch/beat_corrector.h"
#include "stretch/stretcher.h"

namespace kelvo {

class LegStream {
public:
    // Starts `phase_beats` after beat `start_beat` of `track`, whose audio is
    // read in place: shared audio is kept alive by the stream, owned samples
    // must outlive it unchanged. A track without audio gives a silent leg.
    // Every frame is scaled by `gain`. The first `logged_beats` corrected
    // beats are recorded for a transition's log.
    LegStream(const Track& track, int start_beat, double phase_beats, double master_bpm, StretcherKind kind,
              float gain = 1.0f, int logged_beats = 0);
    // As above with the output beats where `grid` puts them, beat 0 at the
    // leg's first frame: the tempo may move from beat to beat.
    LegStream(const Track& track, int start_beat, double phase_beats, std::shared_ptr<const OutputGrid> grid,
              StretcherKind kind, float gain = 1.0f, int logged_beats = 0);
    ~LegStream();
    LegStream(const LegStream&) = delete;
    LegStream& operator=(const LegStream&) = delete;

    // Appends the output up to `beats` more beats of the output grid to the
    // end of `out` (silence once the track has no more audio). Returns the
    // frames appended.
    size_t render_beats(std::vector<float>& out, int beats);
    size_t render_frames(std::vector<float>& out, size_t frames);
    // The first frames rendered blend in from `lead` (interleaved stereo, its
    // gain applied): a stretch starts from nothing, so a leg taking over from
    // the same track read another way carries on under that reading.
    void blend_in_from(std::vector<float> lead) { lead_ = std::move(lead); }

    // From the next beat not yet rendered on, the tempo stays that beat's.
    void hold_tempo();

    // Beats of the output grid rendered so far.
    int beats_rendered() const { return beats_rendered_; }
    const std::shared_ptr<const OutputGrid>& grid() const { return grid_; }
    double rate_center() const { return rate_center_; }
    bool stretched() const { return stretcher_ != nullptr; }
    bool silent() const { return samples_ == nullptr; }
    // The corrector's record of the logged beats; empty for a plain copy.
    void report_to(TransitionLog& log) const;

private:
    size_t grid_frame(int beat) const;

    std::shared_ptr<const SharedAudio> keep_;
    const float* samples_;
    size_t track_frames_;
    std::shared_ptr<const OutputGrid> grid_;
    double rate_center_;
    double start_frame_;
    float gain_;
    std::unique_ptr<TimeStretcher> stretcher_;
    std::unique_ptr<BeatCorrector> corrector_;
    std::vector<float> pending_;  // stretched frames taken but not yet handed out
    std::vector<float> lead_;
    size_t frames_out_ = 0;
    int beats_rendered_ = 0;
};

}  // namespace kelvo
