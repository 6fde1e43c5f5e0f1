/*
 * Carries C calls into the C++ engine: a player, a stand-alone limiter and a track analysis. A
 * call checks its arguments inside a body run by guarded, then hands over to the engine object and
 * turns the answer into an int or a pointer. Tracks are added first, with or without audio, and
 * the index returned then names the track in the audio, queue and withdrawal calls. Analysis uses
 * no player; it leaves its failure text in a per-thread string that kelvo_analysis_error reads.
 */
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "common/shared_audio.h"
#include "dsp/lookahead_limiter.h"
#include "kelvo/analyser.h"
#include "kelvo/engine_rate.h"
#include "kelvo/json.h"
#include "kelvo/kelvo.h"
#include "library/analysis_bounds.h"
#include "player/player.h"

using kelvo::Player;

namespace {

// The settings each player from the C interface starts with. Any non-zero argument selects Rubber
// Band. Auto-DJ starts off, and kelvo_set_auto_dj is the call that switches it.
kelvo::PlayerConfig interface_config(int use_rubber_band) {
    kelvo::PlayerConfig config;
    config.stretcher = use_rubber_band != 0 ? kelvo::StretcherKind::RubberBand : kelvo::StretcherKind::PhaseVocoder;
    config.pre_beats = 6;
    config.post_beats = 6;
    config.transition = kelvo::TransitionType::Structure;
    config.initial_beats = 12;
    config.target_ahead_s = 8.0;
    config.max_transitions = 0;
    config.piecewise = true;
    config.auto_dj = false;
    return config;
}

// Nothing may unwind into a C caller: whatever the engine throws (an
// allocation that fails included) answers the call's failure value.
template <typename Result, typename Body>
Result guarded(Result failure, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        // Result is an int or a pointer in these calls, so returning `failure` cannot throw in
        // turn.
        return failure;
    }
}

// The record from the text when it parses and has a path; otherwise an
// unmeasured record named after the track.
kelvo::TrackFeatures features_from(const char* json, const std::string& id, double bpm, double first_beat_s) {
    if (json != nullptr && *json != '\0') {
        kelvo::Json value;
        std::string error;
        // Parsed into a record of its own, so a text that fails halfway leaves nothing behind in
        // the fallback below.
        kelvo::TrackFeatures parsed;
        if (kelvo::json_parse(json, value, error) && kelvo::TrackFeatures::from_json(value, parsed)) return parsed;
    }
    kelvo::TrackFeatures f;
    f.path = id;
    // The tempo comes from interface_track, already through bounded_tempo, so this tests the
    // bounded value and not the caller's raw one.
    f.has_bpm = kelvo::tempo_in_bounds(bpm);
    f.bpm = bpm;
    f.first_beat_s = first_beat_s;
    f.analyser_version = 0;
    return f;
}

// A heard frame is a count of frames, so it is whole, and the listener
// cannot hear what was never handed out.
bool heard_frame_of(const Player& p, double heard, size_t& frame) {
    // NaN and infinity fail here as well as fractions: 48000.0 passes, 48000.5 does not.
    if (!std::isfinite(heard) || heard < 0.0 || std::floor(heard) != heard) return false;
    // Equality is allowed, since the listener may have heard everything handed out. The bound also
    // keeps the cast below within size_t.
    if (heard > static_cast<double>(p.read_frame())) return false;
    frame = static_cast<size_t>(heard);
    return true;
}

// A track with the caller's grid. Its tempo and grid are kept inside the
// analysis bounds here only so that a record made from them (when the caller
// gives none) says the same; the player bounds every track it gets.
kelvo::Track interface_track(const char* id, double bpm, double first_beat_s) {
    kelvo::Track track;
    // A null id becomes an empty one, because a std::string must not be built from null.
    track.id = id != nullptr ? id : "";
    track.bpm = kelvo::bounded_tempo(bpm);
    track.first_beat_s = kelvo::bounded_first_beat(first_beat_s);
    // The interface has no rate parameter, so the caller's audio is taken to be at the engine's
    // rate already.
    track.sample_rate = kelvo::kEngineRate;
    return track;
}

// The caller's audio as interleaved stereo: a mono sample goes to both sides.
std::vector<float> stereo_copy(const float* samples, int frames, int channels) {
    // Widened before doubling: a large frame count times 2 would overflow int.
    const size_t n = static_cast<size_t>(frames);
    if (channels == 2) return std::vector<float>(samples, samples + n * 2);
    std::vector<float> stereo(n * 2);
    // Mono 0.1, 0.2 becomes 0.1, 0.1, 0.2, 0.2.
    for (size_t i = 0; i < n; ++i) stereo[i * 2] = stereo[i * 2 + 1] = samples[i];
    return stereo;
}

// Adds the track and answers its index, which is the track count from before the call: the first
// track gets 0.
int add_interface_track(Player& p, kelvo::Track track, const char* features_json, int start_beat) {
    const int index = p.track_count();
    // One more track would take the count past the range of int.
    if (index == INT_MAX) return -1;
    // Built before the track is moved away, because it reads the track's id and grid.
    kelvo::TrackFeatures features = features_from(features_json, track.id, track.bpm, track.first_beat_s);
    p.add_track(std::move(track), std::move(features), start_beat);
    return index;
}

// Copies the text with its closing zero and answers the length without it, or -1 with the buffer
// untouched when it does not fit: 10 characters need a buffer of 11. Callers must rule out a
// buf_size below 1 first, as a negative one would turn into a huge size_t.
int copy_record(const std::string& record, char* buf, int buf_size) {
    if (record.size() >= static_cast<size_t>(buf_size)) return -1;
    std::memcpy(buf, record.c_str(), record.size() + 1);
    return static_cast<int>(record.size());
}

// Why this thread's last analysis failed: analyses run on threads of their
// own, so each keeps its reason apart.
thread_local std::string last_analysis_error;

// Answers -1 itself, so a failing step can store its reason and return in one statement.
int analysis_failed(const std::string& reason) {
    last_analysis_error = reason;
    return -1;
}

// The caller sets its flag from any thread while this one reads it: a plain
// or volatile read of it would be a data race, so it is read with an atomic
// load (the C interface cannot ask for a C++ atomic).
bool cancel_requested(const volatile int* cancel) {
    return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_ACQUIRE) != 0;
}

// The caller's flag is an int; the analyser polls an atomic. The progress
// callback, which the analyser calls every percent, carries one to the other.
int analyse_audio(const float* stereo, int frames, const char* base_json, char* out, int out_size,
                  void (*progress)(double, void*), void* user, const volatile int* cancel) {
    if (stereo == nullptr || frames < 1 || out == nullptr || out_size <= 0)
        return analysis_failed("invalid arguments: no audio or no room for the record");
    kelvo::TrackFeatures record;
    if (base_json != nullptr && *base_json != '\0') {
        kelvo::Json value;
        std::string error;
        // Stricter than features_from: a base record that does not parse ends the analysis, where
        // a track being added falls back to an unmeasured record.
        if (!kelvo::json_parse(base_json, value, error) || !kelvo::TrackFeatures::from_json(value, record))
            return analysis_failed("the record to start from is not a track record");
    }
    // Starts from the caller's flag, so a cancel set before the call is in place before the first
    // progress report.
    std::atomic<bool> cancelled{cancel_requested(cancel)};
    kelvo::AnalysisControl control;
    control.cancel = &cancelled;
    control.progress = [&](double fraction) {
        // Read before the caller's own callback runs, so a flag set inside that callback is
        // noticed at the next report. Once set, `cancelled` stays set even if the caller clears
        // its flag.
        if (cancel_requested(cancel)) cancelled = true;
        if (progress != nullptr) progress(fraction, user);
    };
    std::string error;
    if (!kelvo::analyse_track(stereo, static_cast<size_t>(frames), record, error, control))
        return analysis_failed(error);
    const std::string text = record.to_json().dump(2);
    // copy_record would refuse this too, but without a reason; here the text can name the size,
    // 4001 bytes for a record of 4000 characters. After this test the copy below cannot fail.
    if (text.size() >= static_cast<size_t>(out_size))
        return analysis_failed("the record needs " + std::to_string(text.size() + 1) + " bytes, " +
                               std::to_string(out_size) + " given");
    // Cleared only on success, so the thread's error text always belongs to its latest analysis.
    last_analysis_error.clear();
    return copy_record(text, out, out_size);
}

}  // namespace

extern "C" {

KelvoPlayer* kelvo_create(int use_rubber_band) {
    return guarded<KelvoPlayer*>(nullptr, [&] { return new Player(interface_config(use_rubber_band)); });
}

void kelvo_destroy(KelvoPlayer* p) {
    // guarded has to return something, so a body without a result answers a 0 that nobody reads. A
    // null player is fine, as deleting null does nothing.
    guarded(0, [&] {
        delete p;
        return 0;
    });
}

int kelvo_add_track(KelvoPlayer* p, const char* id, const float* samples, int frames, int channels,
                    const char* features_json, double bpm, double first_beat_s, int start_beat) {
    return guarded(-1, [&] {
        if (p == nullptr || samples == nullptr || frames < 1 || (channels != 1 && channels != 2)) return -1;
        kelvo::Track track = interface_track(id, bpm, first_beat_s);
        // The audio is copied, so the caller may free its samples as soon as the call returns.
        track.samples = stereo_copy(samples, frames, channels);
        return add_interface_track(*p, std::move(track), features_json, start_beat);
    });
}

int kelvo_add_track_without_audio(KelvoPlayer* p, const char* id, int frames, const char* features_json, double bpm,
                                  double first_beat_s, int start_beat) {
    return guarded(-1, [&] {
        if (p == nullptr || frames < 1) return -1;
        kelvo::Track track = interface_track(id, bpm, first_beat_s);
        // Only the length is known for now; kelvo_supply_audio brings the samples later under the
        // same index.
        track.expected_frames = static_cast<size_t>(frames);
        return add_interface_track(*p, std::move(track), features_json, start_beat);
    });
}

// Answers 1 when the player takes the audio, 0 when it does not and -1 for bad arguments.
// `samples` is interleaved stereo, 2 * frames floats, as there is no channel count to say
// otherwise.
int kelvo_supply_audio(KelvoPlayer* p, int track, const float* samples, int frames, void (*release)(void* context),
                       void* context) {
    return guarded(-1, [&] {
        if (p == nullptr || samples == nullptr || frames < 1 || track < 0 || track >= p->track_count()) return -1;
        // Checked before the audio is wrapped: a refusal must not release it.
        if (p->holds_audio(track)) return 0;
        // From here the wrapper carries the caller's release function. It runs when the last
        // holder lets go, which may be long after this call, so the samples must stay in place and
        // unchanged until then.
        auto audio = kelvo::SharedAudio::lent(samples, static_cast<size_t>(frames), release, context);
        return p->supply_audio(track, std::move(audio)) ? 1 : 0;
    });
}

int kelvo_release_audio(KelvoPlayer* p, int track) {
    return guarded(-1, [&] {
        if (p == nullptr || track < 0 || track >= p->track_count()) return -1;
        return p->release_audio(track) ? 1 : 0;
    });
}

// Answers how many tracks are needed, which can be more than were written: with five needed and
// room for three, three are written and 5 comes back. A null `out` with max 0 just asks for the
// count.
int kelvo_needed_tracks(KelvoPlayer* p, int* out, int max) {
    return guarded(-1, [&] {
        if (p == nullptr || max < 0 || (out == nullptr && max > 0)) return -1;
        const std::vector<int> needed = p->needed_tracks();
        const size_t written = std::min(needed.size(), static_cast<size_t>(max));
        std::copy(needed.begin(), needed.begin() + static_cast<std::ptrdiff_t>(written), out);
        return static_cast<int>(needed.size());
    });
}

// An empty queue is refused here, whereas kelvo_set_coming accepts an empty list.
int kelvo_set_queue(KelvoPlayer* p, const int* indices, int count) {
    return guarded(-1, [&] {
        if (p == nullptr || indices == nullptr || count <= 0) return -1;
        return p->set_queue(std::vector<int>(indices, indices + count)) ? 0 : -1;
    });
}

// Reports the full length and writes at most `max` entries, in the same way as
// kelvo_needed_tracks.
int kelvo_queue(KelvoPlayer* p, int* out, int max) {
    return guarded(-1, [&] {
        if (p == nullptr || max < 0 || (out == nullptr && max > 0)) return -1;
        const std::vector<int>& queue = p->queue();
        if (queue.size() > static_cast<size_t>(INT_MAX)) return -1;
        const size_t written = std::min(queue.size(), static_cast<size_t>(max));
        std::copy(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(written), out);
        return static_cast<int>(queue.size());
    });
}

int kelvo_set_coming(KelvoPlayer* p, const int* indices, int count) {
    return guarded(-1, [&] {
        if (p == nullptr || count < 0 || (indices == nullptr && count > 0)) return -1;
        // With count 0 the pointer may be null: null plus 0 is null in C++, so the range is simply
        // empty. The player's answer is passed on as it is.
        return p->set_coming(std::vector<int>(indices, indices + count));
    });
}

int kelvo_withdraw_track(KelvoPlayer* p, int track) {
    return guarded(-1, [&] {
        if (p == nullptr) return -1;
        return p->withdraw_track(track) ? 1 : -1;
    });
}

int kelvo_start(KelvoPlayer* p) {
    return guarded(-1, [&] {
        if (p == nullptr) return -1;
        p->start();
        return 0;
    });
}

int kelvo_pull(KelvoPlayer* p, float* out, int frames) {
    // A throw answers 0 frames, while bad arguments answer -1, so the caller can tell the two
    // apart.
    return guarded(0, [&] {
        if (p == nullptr || out == nullptr || frames <= 0) return -1;
        return static_cast<int>(p->pull(out, static_cast<size_t>(frames)));
    });
}

int kelvo_skip_to_next(KelvoPlayer* p) {
    return guarded(-1, [&] {
        if (p == nullptr) return -1;
        return p->skip_to_next() ? 1 : 0;
    });
}

int kelvo_request_early_transition(KelvoPlayer* p) {
    return guarded(-1, [&] {
        if (p == nullptr) return -1;
        return p->request_early_transition() ? 1 : 0;
    });
}

int kelvo_finished(KelvoPlayer* p) {
    // A null player or a throw counts as finished, so a loop that pulls until the end stops
    // instead of running for ever.
    return guarded(1, [&] {
        if (p == nullptr) return 1;
        return p->finished() ? 1 : 0;
    });
}

int kelvo_state_json(KelvoPlayer* p, char* buf, int buf_size) {
    return guarded(-1, [&] {
        if (p == nullptr || buf == nullptr || buf_size <= 0) return -1;
        // A buffer that is too small gives -1 without the size needed, so the caller has to try
        // again with a larger one.
        return copy_record(p->state_json(), buf, buf_size);
    });
}

int kelvo_request_early_transition_at(KelvoPlayer* p, double heard_frame) {
    return guarded(-1, [&] {
        size_t frame = 0;
        // The null test must come first, because heard_frame_of reads the player's position.
        // `frame` is set only when the heard frame passes.
        if (p == nullptr || !heard_frame_of(*p, heard_frame, frame)) return -1;
        return p->request_early_transition_at(frame) ? 1 : 0;
    });
}

int kelvo_skip_to_next_at(KelvoPlayer* p, double heard_frame) {
    return guarded(-1, [&] {
        size_t frame = 0;
        if (p == nullptr || !heard_frame_of(*p, heard_frame, frame)) return -1;
        return p->skip_to_next_at(frame) ? 1 : 0;
    });
}

int kelvo_state_json_at(KelvoPlayer* p, double heard_frame, char* buf, int buf_size) {
    return guarded(-1, [&] {
        size_t frame = 0;
        if (p == nullptr || buf == nullptr || buf_size <= 0 || !heard_frame_of(*p, heard_frame, frame)) return -1;
        return copy_record(p->state_json_at(frame), buf, buf_size);
    });
}

// Success answers 0 here, while the switches for peaks, tempo and Auto-DJ answer 1, so a caller
// should compare with -1.
int kelvo_set_loudness_matching(KelvoPlayer* p, int on) {
    return guarded(-1, [&] {
        if (p == nullptr) return -1;
        return p->set_match_loudness(on != 0) ? 0 : -1;
    });
}

int kelvo_set_loudness_target(KelvoPlayer* p, double lufs) {
    return guarded(-1, [&] {
        if (p == nullptr) return -1;
        // The value is not checked here; a target the player turns down comes back as -1.
        return p->set_loudness_target(lufs) ? 1 : -1;
    });
}

int kelvo_set_peak_limiting(KelvoPlayer* p, int on) {
    return guarded(-1, [&] {
        if (p == nullptr) return -1;
        return p->set_limit_peaks(on != 0) ? 1 : -1;
    });
}

int kelvo_set_tempo_follow(KelvoPlayer* p, int on) {
    return guarded(-1, [&] {
        if (p == nullptr) return -1;
        return p->set_tempo_follows(on != 0) ? 1 : -1;
    });
}

int kelvo_set_auto_dj(KelvoPlayer* p, int on) {
    return guarded(-1, [&] {
        if (p == nullptr) return -1;
        return p->set_auto_dj(on != 0) ? 1 : -1;
    });
}

int kelvo_set_auto_dj_energy(KelvoPlayer* p, const char* direction) {
    return guarded(-1, [&] {
        kelvo::EnergyDirection parsed = kelvo::EnergyDirection::Keep;
        // An unknown word fails before the player is touched, so the direction in force stays.
        if (p == nullptr || direction == nullptr || !kelvo::parse_energy_direction(direction, parsed)) return -1;
        p->set_autodj_energy(parsed);
        return 1;
    });
}

// Answers the number of picks from that queue position on, even when `max` left room for fewer.
int kelvo_auto_dj_picks(KelvoPlayer* p, int from_queue_pos, KelvoAutoDjPick* out, int max) {
    return guarded(-1, [&] {
        if (p == nullptr || from_queue_pos < 0 || max < 0 || (out == nullptr && max > 0)) return -1;
        const std::vector<kelvo::Player::AutoDjPick> picks = p->autodj_picks_from(from_queue_pos);
        for (size_t i = 0; i < picks.size() && i < static_cast<size_t>(max); ++i) {
            const kelvo::ScoredCandidate& s = picks[i].scored;
            // The braces fill KelvoAutoDjPick in the order its fields are declared, so the two
            // must change together.
            out[i] = {picks[i].queue_pos, picks[i].track, s.harmony, s.tempo, s.energy, s.artist_penalty, s.score};
        }
        return static_cast<int>(picks.size());
    });
}

int kelvo_set_transition_preference(KelvoPlayer* p, const char* type, int pre_beats, int post_beats) {
    return guarded(-1, [&] {
        kelvo::TransitionType requested = kelvo::TransitionType::Structure;
        if (p == nullptr || type == nullptr || !kelvo::parse_transition_type(type, requested)) return -1;
        // Only the type's name is judged here; the beat counts go to the player, whose refusal
        // becomes -1.
        return p->set_transition_preference(requested, pre_beats, post_beats) ? 1 : -1;
    });
}

int kelvo_analyse_audio(const float* stereo, int frames, const char* base_json, char* out, int out_size,
                        void (*progress)(double fraction, void* user), void* user, const volatile int* cancel) {
    return guarded(-1, [&] {
        // Caught inside guarded as well, because guarded alone would answer -1 and leave the
        // reason of an earlier analysis standing. The outer guard still covers a throw while the
        // reason is being stored.
        try {
            return analyse_audio(stereo, frames, base_json, out, out_size, progress, user, cancel);
        } catch (...) {
            return analysis_failed("out of memory");
        }
    });
}

// Must be called on the thread that ran the analysis, since each thread has its own text. After a
// success the text is empty and the answer is 0; reading does not clear it.
int kelvo_analysis_error(char* buf, int buf_size) {
    return guarded(-1, [&] {
        if (buf == nullptr || buf_size <= 0) return -1;
        return copy_record(last_analysis_error, buf, buf_size);
    });
}

KelvoLimiter* kelvo_limiter_create(double sample_rate) {
    return guarded<KelvoLimiter*>(nullptr, [&]() -> KelvoLimiter* {
        // The limiter divides by the rate to get its release step, so zero must not reach it.
        if (!std::isfinite(sample_rate) || sample_rate <= 0.0) return nullptr;
        return new kelvo::LookaheadLimiter(sample_rate);
    });
}

void kelvo_limiter_destroy(KelvoLimiter* l) {
    guarded(0, [&] {
        delete l;
        return 0;
    });
}

// Needs no guard, as it only converts a constant.
int kelvo_limiter_lookahead_frames(void) { return static_cast<int>(kelvo::LookaheadLimiter::kLookaheadFrames); }

// `in` holds frames + ahead stereo frames: 512 with 64 ahead is 576 frames, or 1152 floats. Only
// the first 512 are output, and the next call's `in` must begin with those 64 again. `ahead`
// beyond the limiter's look-ahead is not read, and a null `out` moves the gain on without writing
// audio.
int kelvo_limiter_process(KelvoLimiter* l, const float* in, int frames, int ahead, float* out) {
    return guarded(-1, [&] {
        if (l == nullptr || in == nullptr || frames < 0 || ahead < 0) return -1;
        l->process(in, static_cast<size_t>(frames), static_cast<size_t>(ahead), out);
        return 1;
    });
}

// Makes the next process call begin a new stream: its gain starts at what the first frames need
// instead of carrying on from the audio before.
int kelvo_limiter_reset(KelvoLimiter* l) {
    return guarded(-1, [&] {
        if (l == nullptr) return -1;
        l->reset();
        return 1;
    });
}

int kelvo_rb_engine_version(void) {
    return guarded(-1, [] { return kelvo::rb_engine_version(); });
}

}  // extern "C"
