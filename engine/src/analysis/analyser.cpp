/*
 * Measures a stereo buffer and fills the analysed fields of a track record. The input is checked
 * first, then loudness, onsets, tempo, key and the beat-based measures run in that order, because
 * the key and everything after it read the tempo grid. All results go into a copy of the caller's
 * record, which replaces the original only at the very end, so a failed or cancelled run leaves it
 * as it was.
 */
#include "kelvo/analyser.h"

#include <cmath>

#include "analysis/analysis_input.h"
#include "analysis/key_detector.h"
#include "analysis/loudness.h"
#include "analysis/low_band.h"
#include "analysis/mix_points.h"
#include "analysis/onsets.h"
#include "analysis/sections.h"
#include "analysis/tempo_grid.h"
#include "library/analysis_bounds.h"

namespace kelvo {

namespace {

// Longer audio is no track, and its buffers would not be bounded.
constexpr double kMaxDurationS = 4 * 3600.0;
// The low band at the ends is judged over a phrase.
constexpr int kLowEndBeats = 8;

bool fail(std::string& error, const char* why) {
    error = why;
    return false;
}

// For a stage that stopped early: cancellation replaces the stage's own error.
bool stopped(const AnalysisProgress& progress, std::string& error) {
    if (progress.cancelled()) error = "analysis cancelled";
    return false;
}

// A single NaN would stay in the state of a recursive filter and in every later sum, so the whole
// buffer is checked before any stage runs.
bool all_finite(const float* stereo, size_t frames) {
    for (size_t i = 0; i < 2 * frames; ++i)
        if (!std::isfinite(stereo[i])) return false;
    return true;
}

}  // namespace

bool analyse_track(const float* stereo, size_t frames, TrackFeatures& out, std::string& error,
                   const AnalysisControl& control) {
    if (stereo == nullptr || frames == 0) return fail(error, "no audio to analyse");
    const double duration_s = static_cast<double>(frames) / kEngineRate;
    if (duration_s > kMaxDurationS) return fail(error, "audio longer than four hours is not analysed");
    if (!all_finite(stereo, frames)) return fail(error, "audio holds samples that are not finite numbers");

    AnalysisProgress progress(control);
    // Starting from the caller's record carries over what is not measured here, such as path,
    // title and calibration.
    TrackFeatures record = out;
    record.duration_s = duration_s;

    // The stage arguments are cumulative ends, not lengths: loudness takes 0 to 0.15, the onsets
    // 0.15 to 0.55, and so on up to 1.0.
    progress.begin_stage(0.15);
    LoudnessCurve loudness;
    if (!measure_loudness(stereo, frames, loudness, error, progress)) return stopped(progress, error);
    record.loudness_db = loudness.integrated_lufs;
    record.true_peak_db = loudness.true_peak_db;
    record.energy = energy_from_lufs(loudness.integrated_lufs);

    const std::vector<float> mono = mono_mix(stereo, frames);
    progress.begin_stage(0.55);
    OnsetCurves curves;
    if (!onset_curves(mono, curves, progress)) {
        // Set before the call to stopped(), which overwrites it if the run was in fact cancelled.
        error = "cannot set up the onset detector";
        return stopped(progress, error);
    }
    progress.begin_stage(0.7);
    const TempoGrid tempo = find_tempo_grid(curves, duration_s);
    // The tempo search is given no progress object, so a cancellation during it is noticed only
    // here.
    if (progress.cancelled()) return stopped(progress, error);

    progress.begin_stage(0.9);
    KeyEstimate key;
    const KeyGrid key_grid{tempo.steady, tempo.bpm, tempo.first_beat_s};
    if (!estimate_key(mono, key_grid, key, progress)) return stopped(progress, error);
    record.camelot = key.camelot;
    record.key_confidence = key.confidence;

    progress.begin_stage(1.0);
    record.has_bpm = tempo.steady;
    record.bpm = tempo.steady ? tempo.bpm : 0.0;
    record.bpm_confidence = tempo.confidence;
    record.first_beat_s = tempo.steady ? tempo.first_beat_s : 0.0;
    // The copied record may hold an earlier analysis; without these resets its sections and mix
    // points would survive on a track that now has no steady tempo.
    record.segments.clear();
    record.mix_in_beat = 0;
    record.mix_out_beat = 0;
    record.low_in = 0.0;
    record.low_out = 0.0;
    record.mix_loudness_db.reset();
    if (tempo.steady) {
        const BeatGridView grid{tempo.bpm, tempo.first_beat_s, whole_beats(frames, tempo.bpm, tempo.first_beat_s)};
        const std::vector<double> low_level = relative_low_level(low_band_beats(mono, grid));
        const LowEnds ends = low_band_ends(low_level, kLowEndBeats);
        record.low_in = ends.low_in;
        record.low_out = ends.low_out;
        record.segments = find_sections(grid, loudness, low_level);
        const MixPoints mix = find_mix_points(record.segments, grid.beats);
        record.mix_in_beat = mix.in_beat;
        record.mix_out_beat = mix.out_beat;
        const double beat_s = 60.0 / tempo.bpm;
        // At 120 BPM with the first beat at 0.2 s, mix beats 32 and 288 give 16.2 s to 144.2 s.
        // Without a usable out beat the passage runs to the end of the track.
        const double out_s = mix.out_beat > mix.in_beat ? tempo.first_beat_s + mix.out_beat * beat_s : duration_s;
        const double heard = loudness.body_lufs_between(tempo.first_beat_s + mix.in_beat * beat_s, out_s);
        // A passage with nothing audible leaves the value unset instead of storing the silence
        // floor as a level.
        if (heard > kSilentLoudnessDb) record.mix_loudness_db = heard;
    }
    if (progress.cancelled()) return stopped(progress, error);
    record.analyser_version = kAnalyserVersion;
    progress.report(1.0);
    out = std::move(record);
    return true;
}

}  // namespace kelvo
