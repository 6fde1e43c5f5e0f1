/* The engine's C interface: a streaming auto-DJ player behind an opaque
 * handle. Audio is 32-bit float at KELVO_SAMPLE_RATE frames per second, in
 * and out; output is interleaved stereo.
 * Invalid arguments answer -1 (kelvo_finished answers 1 for a null handle).
 * No call throws: one that fails inside (memory running out included)
 * answers as for an invalid argument, kelvo_pull with 0 frames.
 * Calls on one handle must be serialised by the caller. */
#ifndef KELVO_H
#define KELVO_H

/* The one rate of all audio handed to and taken from the engine, in Hz. */
#define KELVO_SAMPLE_RATE 44100

#ifdef __cplusplus
namespace kelvo {
class Player;
class LookaheadLimiter;
}
typedef kelvo::Player KelvoPlayer;
typedef kelvo::LookaheadLimiter KelvoLimiter;
extern "C" {
#else
typedef struct KelvoPlayer KelvoPlayer;
typedef struct KelvoLimiter KelvoLimiter;
#endif

#if defined(__GNUC__)
#define KELVO_API __attribute__((visibility("default")))
#else
#define KELVO_API
#endif

/* A new player; non-zero selects the Rubber Band stretcher. */
KELVO_API KelvoPlayer* kelvo_create(int use_rubber_band);
/* Frees the player; null is ignored. */
KELVO_API void kelvo_destroy(KelvoPlayer* p);
/* Copies `frames` frames of 1 or 2 interleaved channels. `features_json` may
 * be null or empty. A `bpm` that is not finite or outside 20-400, like a
 * record whose calibrated grid is, leaves the track without a tempo: it
 * plays at its own speed and is faded, never beat-matched. The start beat
 * and the record's mix points are kept inside the audio. Returns the
 * track's index (0, 1, ...) or -1. */
KELVO_API int kelvo_add_track(KelvoPlayer* p, const char* id, const float* samples, int frames, int channels,
                              const char* features_json, double bpm, double first_beat_s, int start_beat);
/* Audio on demand: a library can hold far more tracks than memory holds
 * audio. A track added without audio plays as silence until its audio is
 * supplied; the state record's "needs" lists the tracks whose audio the mix
 * reads now or next (soonest first), and "missing_audio" counts the times a
 * track began to play without it. */

/* As kelvo_add_track, with `frames` the length of the audio to come, which
 * planning uses until it is supplied. Either may add a track during the mix:
 * auto-DJ may pick it and kelvo_set_coming queue it, and nothing planned
 * already changes. */
KELVO_API int kelvo_add_track_without_audio(KelvoPlayer* p, const char* id, int frames, const char* features_json,
                                            double bpm, double first_beat_s, int start_beat);
/* Lends track `track` `frames` frames of interleaved stereo audio, read in
 * place, not copied: it must stay valid and unchanged until the player calls
 * `release(context)`, once, when it lets go of it (kelvo_release_audio, or
 * kelvo_destroy; possibly inside a later call on the handle, when a render
 * that read it ends). With a null `release` it must stay until then all the
 * same. 1 when lent; 0 when the track holds audio already; -1 for invalid
 * arguments. On 0 and -1 the audio stays the caller's and `release` is not
 * called. */
KELVO_API int kelvo_supply_audio(KelvoPlayer* p, int track, const float* samples, int frames,
                                 void (*release)(void* context), void* context);
/* Lets go of a track's audio (the track stays, as if added without audio).
 * 1 when released; 0 when the track is in "needs" or holds none; -1. */
KELVO_API int kelvo_release_audio(KelvoPlayer* p, int track);
/* The tracks the state record's "needs" names, soonest first, without
 * building the record: a caller that lends audio asks after every pull
 * (serialised with the handle's other calls, as every call is).
 * Writes up to `max` track indices into `out` (the caller's; null only with
 * `max` 0, to ask how many) and returns how many tracks are needed, which is
 * more than `max` when `out` was too short for all of them; -1 for a null
 * player or invalid `out`/`max`, with `out` untouched. */
KELVO_API int kelvo_needed_tracks(KelvoPlayer* p, int* out, int max);

/* Replaces the queue with `count` track indices; -1 keeps the old queue. */
KELVO_API int kelvo_set_queue(KelvoPlayer* p, const int* indices, int count);

/* The queue as it stands: the listener's entries and auto-DJ's picks in the
 * order they play; the state record's "queue_pos" and a pick's `queue_pos`
 * index it. Writes up to `max` track indices into `out` (the caller's; null
 * only with `max` 0, to ask how long it is) and returns the queue's length;
 * -1 for a null player or invalid `out`/`max`, with `out` untouched. */
KELVO_API int kelvo_queue(KelvoPlayer* p, int* out, int max);
/* Replaces the part of the queue that can still change with `count` track
 * indices (`indices` null only with `count` 0; 0 is an empty list). Before
 * kelvo_start that is the whole queue. During the mix the positions fixed
 * are every one up to the track being rendered, and the incoming track of a
 * transition whose rendering has begun: both are in the audio rendered, even
 * if not yet heard (the track heard may lie a transition behind). Everything
 * after them becomes `indices`; with none, the mix ends after the fixed
 * tracks, unless auto-DJ is on and goes on from there with its picks.
 * A track among the mix's recent ones may be queued: the variety rules are
 * auto-DJ's alone. Auto-DJ's picks stay where the queue up to them is as it
 * was, and are dropped from kelvo_auto_dj_picks elsewhere; a pick taken out
 * of the queue is not picked again for the next 20 places while others
 * remain. Auto-DJ then keeps the queue two tracks ahead as ever, after its
 * new end. When the track being rendered has not begun its transition, its
 * part is planned anew into its new next track (or to its end), which is in
 * "needs" at once. Returns the queue position `indices[0]` now has (the
 * count of fixed positions), or -1 for a null player, an index that names no
 * track or a withdrawn one, or a finished mix; nothing changes then. */
KELVO_API int kelvo_set_coming(KelvoPlayer* p, const int* indices, int count);
/* The track left the library: auto-DJ never picks it again, kelvo_set_queue
 * and kelvo_set_coming refuse it, and it leaves the queue after the fixed
 * positions (as kelvo_set_coming has them), which keep it: heard or being
 * mixed in, it plays out. Returns 1, or -1 for a null player or an index
 * that names no track. */
KELVO_API int kelvo_withdraw_track(KelvoPlayer* p, int track);
KELVO_API int kelvo_start(KelvoPlayer* p);
/* Writes up to `frames` stereo frames (2 x frames floats) into `out`;
 * returns the frames written. */
KELVO_API int kelvo_pull(KelvoPlayer* p, float* out, int frames);
/* 1 when a transition was rendered, 0 when none was possible. */
KELVO_API int kelvo_skip_to_next(KelvoPlayer* p);
KELVO_API int kelvo_request_early_transition(KelvoPlayer* p);
KELVO_API int kelvo_finished(KelvoPlayer* p);
/* The state record and its NUL when it fits in `buf_size` bytes; returns its
 * length, or -1 with `buf` untouched. */
KELVO_API int kelvo_state_json(KelvoPlayer* p, char* buf, int buf_size);

/* Calls at the frame the listener hears: the frames pulled so far minus
 * those the caller still buffers. A heard frame must be finite, >= 0, whole
 * and not beyond the frames pulled, or the call answers -1.
 * The player keeps at least the last 30 s of pulled audio for them. */

/* Begins the transition into the track after the one heard at the first
 * whole beat at or after `heard_frame` (inside a transition's window, at the
 * window's end), with no lead-in (a chop or a spinback, which play from the
 * two beats before their window, has those two first), and drops what was
 * rendered after that beat. The next pull starts again at `heard_frame`: the caller discards what
 * it buffered and pulls on, and hears the audio up to the beat unchanged.
 * 1 when a transition was rendered; 0 when refused, with nothing changed. */
KELVO_API int kelvo_request_early_transition_at(KelvoPlayer* p, double heard_frame);
/* As above, but into the track after the one heard with the two beats of
 * lead-in a skip has, from the first whole beat at or after `heard_frame`.
 * Frame numbering goes on. 1 when rendered; 0 when refused, nothing changed. */
KELVO_API int kelvo_skip_to_next_at(KelvoPlayer* p, double heard_frame);
/* The state record, as kelvo_state_json, of the heard position: the track
 * heard and the one after it, its leg, the audio rendered from `heard_frame`
 * on, the transitions whose window has begun by then, and "finished" only
 * once the player has finished and its last frame was heard. "beat" is the
 * track's beat heard (in its own grid) and "beat_frame" the frame it starts
 * on; inside a transition's window they are the window's first beat and
 * frame, and "window_frames" is the window's length (0 outside one). */
KELVO_API int kelvo_state_json_at(KelvoPlayer* p, double heard_frame, char* buf, int buf_size);

/* Non-zero (the default) plays every track at one loudness, from the
 * "mix_loudness_db" of its features record (the passage between its mix
 * points, which a mix plays) or else its "loudness_db"; tracks without
 * either play as they are. Only before kelvo_start: afterwards -1 and nothing changes. */
KELVO_API int kelvo_set_loudness_matching(KelvoPlayer* p, int on);
/* The loudness every track is brought to, in LUFS: -14 (the default) to
 * match music services, anywhere from -30 to -6. A quiet track is raised
 * only as far as its peak allows (its "true_peak_db", or without one the
 * sample peak of its audio, or not at all before its audio comes): at most
 * 1 dB over -1 dBTP, which the limiter takes out unheard. Only before kelvo_start;
 * returns 1, or -1 for a null player, a value outside the range (or not a
 * number) or a started player, and nothing changes then. */
KELVO_API int kelvo_set_loudness_target(KelvoPlayer* p, double lufs);
/* Non-zero (the default) keeps every sample kelvo_pull writes at or under
 * -1 dBFS with a look-ahead limiter that adds no latency and leaves audio
 * under that level untouched; 0 writes the mix as rendered, peaks and all,
 * for a caller that measures what the limiter does. Only before
 * kelvo_start: returns 1, or -1 for a null or started player. */
KELVO_API int kelvo_set_peak_limiting(KelvoPlayer* p, int on);

/* Non-zero (the default): after each transition the tempo glides to the
 * incoming track's own, by at most about 1 % a beat, and a track near twice
 * or half the tempo is mixed at its folded tempo, then plays at its own;
 * the state record's "master_bpm" is the tempo heard. Zero: every track is
 * stretched to the first track's tempo. Only before kelvo_start: 1, or -1
 * (a null player, or after the start) and nothing changes. */
KELVO_API int kelvo_set_tempo_follow(KelvoPlayer* p, int on);

/* Non-zero: auto-DJ keeps the queue two tracks ahead of the one rendered
 * with the track that best follows the queue's last (key, tempo, energy, a
 * change of artist), each mixed in with a planned transition like a queued
 * track and named in "needs" as soon as it is queued. A track among the mix's
 * last 20, or begun within its last hour (whichever covers fewer tracks), is
 * not picked again while others remain, nor a track by the artist of the one
 * it follows; the ranking's penalty for an artist of the last three tracks
 * still applies among the rest. Zero (the default) adds nothing more; picks
 * already queued stay. Before or during the mix; turned on in the last
 * track, that track gains a transition into the first pick. 1, or -1 for a
 * null player. */
KELVO_API int kelvo_set_auto_dj(KelvoPlayer* p, int on);

/* Where auto-DJ takes the mix's energy (0-10, as the records measure it):
 * "keep" (the default) favours tracks close to the last one's energy;
 * "build" aims its first pick 0.25 above the last track's energy and each
 * pick after it 0.25 above the one before, whatever energy the picks land
 * on, and "wind_down" as much below (exact, case-sensitive): about 4 over an
 * hour of picks, as far as the library allows. Aimed, the ranking's energy
 * term is 0 to 40 (full at the aim, none 3 or more away from it), so that it
 * can outweigh a key. Before or during the mix, for picks from then on
 * (those queued stay); a new direction starts from the next pick. 1, or -1
 * for a null player or a null or unknown direction, with nothing changed. */
KELVO_API int kelvo_set_auto_dj_energy(KelvoPlayer* p, const char* direction);

/* A track auto-DJ queued, and why: the ranking's terms. */
typedef struct KelvoAutoDjPick {
    int queue_pos; /* its place in the queue (the state record's "queue_pos" counts the same way) */
    int track;     /* its index, as kelvo_add_track gave it */
    double harmony;        /* 0, 20, 30 or 40 */
    double tempo;          /* 0 to 30 */
    double energy;         /* 0 to 20; 0 to 40 with an energy direction (kelvo_set_auto_dj_energy) */
    double artist_penalty; /* 0 or -10 */
    double total;          /* their sum */
} KelvoAutoDjPick;

/* The picks at queue position `from_queue_pos` and after it that are still
 * in the queue, in queue order: writes up to `max` into `out` (the caller's;
 * null only with `max` 0, to ask how many) and returns how many there are;
 * -1 for a null player, a negative position or invalid `out`/`max`. */
KELVO_API int kelvo_auto_dj_picks(KelvoPlayer* p, int from_queue_pos, KelvoAutoDjPick* out, int max);

/* The user's transition preference: `type` is one of the nine transition
 * names "beatmatched", "lowend", "echo", "chop", "spinback", "brake",
 * "hardcut", "purefade" and "structure" (exact, case-sensitive; "structure",
 * the default, lets the planner choose per pair of tracks). A kind that
 * needs a beat-matched pair is downgraded to "echo" for a pair that cannot
 * be matched. `pre_beats` (2-32; a chop and a spinback work on the two beats
 * before the window) are the outgoing track's beats before the window and
 * `post_beats` (0-32) the incoming track's after it; 6 and 6 by default.
 * The window itself starts on the outgoing track's mix-out beat whatever
 * `pre_beats` is; a track whose part begins less than `pre_beats` before it
 * plays its whole lead-in first, so that its window comes later.
 * May be called before or after kelvo_start. Takes effect from the next
 * transition not yet begun: the one being rendered, or rendered ahead and
 * not yet heard, keeps its plan; the part of the track now playing is
 * planned anew, its end moving with `pre_beats` (where that end is already
 * rendered, the transition begins at once with the beats left before its
 * window). The state record's "last_transition" names the kind played.
 * Returns 1, or -1 for a null player, a null or unknown type or a beat
 * count outside its range; nothing changes then. */
KELVO_API int kelvo_set_transition_preference(KelvoPlayer* p, const char* type, int pre_beats, int post_beats);

/* Track analysis: measures `frames` frames of interleaved stereo audio at
 * KELVO_SAMPLE_RATE into a features record, the text a library file holds
 * for one track. `base_json` (may be null or empty) is the record to start
 * from: its path, title, artist, source and calibration are kept. The record
 * and its NUL go to `out` when they fit in `out_size` bytes; returns the
 * record's length. `progress` (may be null) hears the share done, 0 to 1,
 * rising, on the calling thread. A non-zero `*cancel` (may be null), set from
 * any thread, makes the call give up soon after. Returns -1 on failure (bad
 * arguments, no audio, non-finite samples, audio too long, a `base_json`
 * that is not a record, cancelled, `out` too small) with `out` untouched;
 * kelvo_analysis_error then tells why. Calls on different threads are
 * independent. */
KELVO_API int kelvo_analyse_audio(const float* stereo, int frames, const char* base_json, char* out, int out_size,
                                  void (*progress)(double fraction, void* user), void* user,
                                  const volatile int* cancel);
/* Why the calling thread's last kelvo_analyse_audio failed (empty after a
 * success), as kelvo_state_json answers: its length, or -1. */
KELVO_API int kelvo_analysis_error(char* buf, int buf_size);

/* The player's look-ahead peak limiter, for audio that leaves it: an effect
 * after the mix can raise the peaks the player kept under -1 dBFS again. One
 * limiter carries one interleaved stereo stream at any rate, on one thread at
 * a time; kelvo_limiter_process never allocates. */

/* A new limiter for audio at `sample_rate` Hz (finite, above 0), or null. */
KELVO_API KelvoLimiter* kelvo_limiter_create(double sample_rate);
/* Frees the limiter; null is ignored. */
KELVO_API void kelvo_limiter_destroy(KelvoLimiter* l);
/* The frames after a block that its gain depends on: a stream with nothing
 * after its blocks (a device callback) delays itself by this many frames. */
KELVO_API int kelvo_limiter_lookahead_frames(void);
/* Limits `frames` frames of `in` into `out` (null: the state moves on,
 * nothing is written). `in` goes on for `ahead` more frames, the look-ahead.
 * Each call's `in` starts at the frame after the previous call's. 1, or -1
 * for invalid arguments. */
KELVO_API int kelvo_limiter_process(KelvoLimiter* l, const float* in, int frames, int ahead, float* out);
/* Forgets the stream: the next block starts with no gain reduction. 1 / -1. */
KELVO_API int kelvo_limiter_reset(KelvoLimiter* l);

/* 3 for Rubber Band's finer engine, 2 for the faster one. */
KELVO_API int kelvo_rb_engine_version(void);

#ifdef __cplusplus
}
#endif

#endif /* KELVO_H */
