// The engine's continuous mix: a queue of loaded tracks rendered ahead of the
// listener, piece by piece, and pulled in blocks. The tempo either follows
// the music (after each transition it glides to the incoming track's own) or
// stays the first track's throughout.
// Threads: none of its own and no locks: the C interface's caller serialises
// every call on a player, so one thread at a time runs it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "autodj/energy_course.h"
#include "autodj/ranking.h"
#include "autodj/variety.h"
#include "common/track.h"
#include "dsp/lookahead_limiter.h"
#include "kelvo/engine_rate.h"
#include "kelvo/track_features.h"
#include "mix/loudness_match.h"
#include "mix/output_grid.h"
#include "mix/planner.h"
#include "mix/renderer.h"
#include "mix/transition_log.h"

namespace kelvo {

struct PlayerConfig {
    StretcherKind stretcher = StretcherKind::PhaseVocoder;
    int pre_beats = 6;
    int post_beats = 6;
    // Structure: the planner chooses per pair of tracks.
    TransitionType transition = TransitionType::Structure;
    int initial_beats = 12;       // whole-transition mode: unstretched opening
    double target_ahead_s = 8.0;  // rendered audio kept ahead of the read position
    int max_transitions = 0;      // 0 or less: no limit
    bool piecewise = true;        // false: transitions only, mix-out beats unused
    bool auto_dj = false;
    bool match_loudness = true;  // each track brought to one level by its record's loudness
    double loudness_target_lufs = kDefaultLoudnessTargetLufs;
    // false: the mix is handed out as rendered, peaks and all (for measuring
    // what the limiter does).
    bool limit_peaks = true;
    // After a transition the tempo glides to the incoming track's own, and a
    // track near twice or half the tempo is mixed folded; off, every track is
    // stretched to the first one's tempo.
    bool tempo_follows = true;
};

class Player {
public:
    struct Piece {
        size_t start_frame = 0;
        size_t end_frame = 0;  // exclusive
        bool is_transition = false;
        int queue_pos = 0;  // of the (outgoing) track
        int beat = 0;       // that track's beat at start_frame
        size_t leg_start_frame = 0;
        int leg_start_beat = 0;
        // Where the (outgoing) track's stretch began: its beat grid_beat + j
        // starts at grid_frame + llround(grid->frame_of(j)).
        size_t grid_frame = 0;
        int grid_beat = 0;
        std::shared_ptr<const OutputGrid> grid;
        size_t window_start_frame = 0;  // transition pieces only, from here on
        size_t window_frames = 0;
        int next_beat = 0;
        int next_queue_pos = 0;
        // The incoming track's beat next_beat + j starts at
        // window_start_frame + llround(next_grid->frame_of(j)).
        std::shared_ptr<const OutputGrid> next_grid;
        int log_index = -1;
    };

    // The musical position of an output frame.
    struct FrameState {
        size_t frame = 0;  // beat-aligned, at or before the asked one
        int queue_pos = 0;
        int beat = 0;
        size_t leg_start_frame = 0;
        int leg_start_beat = 0;
        bool in_next = false;  // in a transition's incoming part, after its window
        // The grid the beat lies on: its beat grid_beat + j starts at
        // grid_frame + llround(grid->frame_of(j)).
        std::shared_ptr<const OutputGrid> grid;
        size_t grid_frame = 0;
        int grid_beat = 0;
        double bpm = 0.0;  // the tempo of the beat
    };

    explicit Player(PlayerConfig config);

    // A track whose tempo is unusable (out of the trusted bounds) plays at
    // its own speed: it takes the master tempo when the mix starts. Its
    // start and mix beats are kept inside its audio.
    // A track without audio (its `expected_frames` set) plays as silence
    // until supply_audio gives it some.
    void add_track(Track track, TrackFeatures features, int start_beat);
    bool holds_audio(int track) const { return valid_track(track) && tracks_[track].has_audio(); }
    // Refused (false) for an unknown track or one that holds audio already.
    bool supply_audio(int track, std::shared_ptr<const SharedAudio> audio);
    // Lets go of a track's audio; refused (false) while the track is needed
    // or holds none. Its length is kept for planning.
    bool release_audio(int track);
    // The tracks whose audio the mix reads now or next, soonest first.
    std::vector<int> needed_tracks() const;
    // Times a track began to play (a leg or a transition's incoming part)
    // without its audio, and was heard as silence.
    int entries_without_audio() const { return entries_without_audio_; }
    // Rejects (false, queue unchanged) an entry that is not a loaded track
    // or is a withdrawn one.
    bool set_queue(std::vector<int> queue);
    // The queue's first positions that a change of queue leaves as they are:
    // none before the start; during the mix every position up to the track
    // being rendered, and the incoming track of a transition begun on, which
    // is in the audio rendered even if not yet heard.
    size_t fixed_queue_len() const;
    // Replaces the queue after its fixed positions with `coming` (before the
    // start, the whole queue). Auto-DJ's picks stay where the queue up to
    // them is unchanged; a pick dropped and not among `coming` is not picked
    // again for the next kRecentTracks places while others remain. Auto-DJ
    // then tops the queue up after its new end, and the current leg, when
    // its transition has not begun, is planned into its new next track.
    // Returns the position coming[0] takes, or -1 (nothing changed) for an
    // entry that is not a loaded track or is withdrawn, or a finished mix.
    int set_coming(std::vector<int> coming);
    // The track left the library: auto-DJ never picks it and it leaves the
    // queue after the fixed positions, where it plays out. False for an
    // unknown track.
    bool withdraw_track(int track);
    void start();
    // Refused (false) once started: a track's level must not change mid-mix.
    bool set_match_loudness(bool on);
    // Refused (false) once started or outside kLowestLoudnessTargetLufs..
    // kHighestLoudnessTargetLufs.
    bool set_loudness_target(double lufs);
    // Refused (false) once started.
    bool set_limit_peaks(bool on);
    // Refused (false) once started: the tempo's course is the mix's own.
    bool set_tempo_follows(bool on);
    // Before or during the mix. On, the queue is kept kAutoDjAhead tracks
    // ahead of the one rendered with auto-DJ's picks (pick_varied_next after
    // the queue's last track), each mixed in like a queued track; turned on
    // in the last track, that track gains a transition into the first pick.
    bool set_auto_dj(bool on);
    static constexpr size_t kAutoDjAhead = 2;
    // Where auto-DJ's picks from now on take the energy; picks queued stay.
    void set_autodj_energy(EnergyDirection direction) { energy_course_.set(direction); }
    // A track auto-DJ added to the queue, with its ranking terms (the
    // candidate pointer cleared).
    struct AutoDjPick {
        int queue_pos = 0;
        int track = 0;
        ScoredCandidate scored;
    };
    // The picks at `queue_pos` and after that are still in the queue, in
    // queue order.
    std::vector<AutoDjPick> autodj_picks_from(int queue_pos) const;
    // The transition kind asked of the planner, the outgoing track's beats
    // before the window and the incoming track's after it, from the next
    // transition not yet begun on. Refused (false, nothing changed) for a
    // value that names no kind, or beat counts outside
    // kFewestPreBeats..kMostPreferenceBeats and 0..kMostPreferenceBeats.
    bool set_transition_preference(TransitionType type, int pre_beats, int post_beats);
    // A chop repeats the last beat before its window and a spinback spins the
    // last two backwards: the lead-in must hold them.
    static constexpr int kFewestPreBeats = 2;
    // A transition joins the buffer only when whole, stretched a piece per
    // pull: with this many beats either side of the planner's windows it is
    // whole before a full read-ahead runs out, even at 4096 frames a pull, so
    // no pull has to finish it at once.
    static constexpr int kMostPreferenceBeats = 32;
    // Renders as needed and copies up to `frames` stereo frames into `out`
    // through the look-ahead limiter, which reads the rendered audio after
    // them: no frame comes out later than it was rendered. Returns the frames
    // copied.
    size_t pull(float* out, size_t frames);
    bool skip_to_next();
    bool request_early_transition();
    std::string state_json() const;

    // The same requests and record for the frame the listener hears, which
    // lags the read position by whatever the caller still buffers; it must
    // not lie beyond the read position. A request acts at the first whole
    // beat at or after the heard frame (as state_at_frame maps frames: inside
    // a window that is the window's end), drops what was rendered from there
    // on and moves the read position back to the heard frame, so the caller
    // re-pulls from exactly what the listener hears next. A refused request
    // changes nothing.
    bool request_early_transition_at(size_t heard_frame);
    bool skip_to_next_at(size_t heard_frame);
    std::string state_json_at(size_t heard_frame) const;
    int total_beats_of(int track) const;
    bool state_at_frame(size_t frame, FrameState& st) const;
    double buffered_ahead_sec() const;

    int track_count() const { return static_cast<int>(tracks_.size()); }
    bool started() const { return started_; }
    bool finished() const { return finished_; }
    // The first track's tempo, where the mix began.
    double master_bpm() const { return master_bpm_; }
    // The tempo at the render position; the tempo at a frame heard is its
    // FrameState's.
    double current_bpm() const;
    size_t queue_pos() const { return queue_pos_; }
    const std::vector<int>& queue() const { return queue_; }
    size_t read_frame() const { return read_frame_; }
    size_t base_frame() const { return base_frame_; }
    int render_beat() const { return render_beat_; }
    int leg_end_beat() const { return leg_end_beat_; }
    const std::vector<Piece>& pieces() const { return pieces_; }
    const std::vector<TransitionLog>& logs() const { return logs_; }
    const std::vector<std::string>& recent_artists() const { return recent_artists_; }
    double max_pull_ms() const { return max_pull_ms_; }

private:
    // The members of the state record that depend on the position described.
    struct RecordedPosition {
        size_t queue_pos = 0;
        double buffered_ahead_sec = 0.0;
        size_t transitions = 0;
        bool finished = false;
        size_t leg_start_frame = 0;
        int leg_start_beat = 0;
        double bpm = 0.0;  // the tempo heard there
        // The beat heard (inside a window, the window's first) and the frame
        // it starts on: a view places the track's own position from them.
        int beat = 0;
        size_t beat_frame = 0;
        size_t window_frames = 0;  // inside a transition's window, its length; else 0
    };

    bool valid_track(int index) const;
    bool queueable(int index) const { return valid_track(index) && !withdrawn_[index]; }
    // What auto-DJ's next pick leaves out besides its variety rules.
    PickExclusions pick_exclusions() const;
    // set_coming once started, with `coming` checked.
    int replace_coming(std::vector<int> coming);
    void bound_to_audio(int index);
    void note_entry_of(int index);
    void plan_current_leg();
    void replan_current_leg();
    // A fresh stretch of the track at the queue position from render_beat_,
    // starting at the end of what is rendered.
    void restart_leg();
    size_t grid_frame_of(int beat) const;
    // The player's grid seen from `frame` and `beat` on, which begin a fresh stretch.
    void rebase_grid(size_t frame, int beat);
    // The incoming track's grid and its beats in the window, for a
    // transition at the current tempo.
    std::shared_ptr<const OutputGrid> incoming_grid(int track, bool synchronised, int window_beats,
                                                    int& b_window_beats) const;
    Piece piece_from_here() const;
    float gain_of(int track) const;
    void note_sample_peak(int track);
    // After a cut the audio ahead of the read position is new: the limiter's
    // state is worked out again from the audio before it.
    void prime_limiter();
    int piece_beats() const;
    bool autodj_refill();
    void autodj_top_up();
    bool render_next_piece();
    bool render_next_transition();
    bool render_next_transition(int pre, int post);
    bool begin_transition(int pre, int post);
    // One piece's worth of the pending transition; finishes it when whole.
    bool advance_transition();
    void finish_transition();
    void compact_buffer();
    std::string state_record(const RecordedPosition& at) const;
    void place_beat(size_t frame, RecordedPosition& at) const;
    int entry_beat(int track, int beats_heard) const;
    const Piece* piece_at(size_t frame) const;
    FrameState outgoing_state(const Piece& p, size_t frame, int beat, int from_grid) const;
    FrameState outgoing_beat(const Piece& p, double g) const;
    double outgoing_beats_into(const Piece& p, size_t frame) const;
    FrameState window_start_of(const Piece& p) const;
    FrameState incoming_beat(const Piece& p, double g) const;
    double incoming_beats_into(const Piece& p, size_t frame) const;
    bool beat_at_or_after(size_t frame, FrameState& st) const;
    size_t logs_before(const std::function<bool(const Piece&)>& selected) const;
    size_t logs_kept_by(const FrameState& cut) const;
    void cut_future_at(const FrameState& cut);
    void blend_seam();
    bool can_transition_from(const FrameState& cut);
    bool transition_from_heard(size_t heard_frame, int pre);
    size_t transitions_begun_by(size_t frame) const;
    size_t rendered_end() const { return base_frame_ + buffer_frames(); }
    bool has_next_in_queue() const { return queue_pos_ + 1 < queue_.size(); }
    bool queue_pos_valid() const { return queue_pos_ < queue_.size(); }
    size_t buffer_frames() const { return buffer_.size() / 2; }
    void remember_artist(int track);

    // Audio already handed out stays this long: the caller's own buffering
    // may still be playing it, and requests at a heard frame cut back into it.
    static constexpr size_t kKeptBehindFrames = static_cast<size_t>(30 * kEngineRate);

    PlayerConfig config_;
    // Audio shared with the legs reading it: a track may move or let go of
    // its audio while a leg or a transition still reads it.
    std::vector<Track> tracks_;
    std::vector<TrackFeatures> features_;
    std::vector<int> start_beats_;
    // dBFS of the audio lent for each track, where its record has no true
    // peak; not finite while unknown.
    std::vector<double> sample_peaks_db_;
    std::vector<int> queue_;
    size_t queue_pos_ = 0;
    // Per track: taken out of the library during the mix.
    std::vector<bool> withdrawn_;
    // Per track: a pick the listener took out of the queue is not picked
    // again while the queue is shorter than this.
    std::vector<size_t> declined_until_;
    int render_beat_ = 0;
    std::vector<float> buffer_;
    size_t read_frame_ = 0;
    size_t base_frame_ = 0;
    bool started_ = false;
    bool finished_ = false;
    std::vector<TransitionLog> logs_;
    std::vector<std::string> recent_artists_;
    std::vector<AutoDjPick> autodj_picks_;
    EnergyCourse energy_course_;
    double max_pull_ms_ = 0.0;
    double master_bpm_ = 0.0;
    int leg_end_beat_ = -1;
    int lead_in_beats_ = 0;  // of the transition that ends the current leg
    size_t leg_start_frame_ = 0;
    int leg_start_beat_ = 0;
    std::vector<Piece> pieces_;
    // The track being rendered, as one stretch from its leg's start to
    // render_beat_; the next piece carries it on.
    std::unique_ptr<LegStream> leg_;
    // A transition being stretched over several pulls; it holds the
    // outgoing track's leg until it is done.
    struct PendingTransition {
        std::unique_ptr<TransitionJob> job;
        Piece piece;
        int pre = 0;
        int post = 0;
    };
    std::unique_ptr<PendingTransition> pending_;
    // What was rendered just after the last cut, faded into what replaces it.
    static constexpr size_t kSeamFrames = static_cast<size_t>(kEngineRate / 100);  // 10 ms
    std::vector<float> seam_;
    size_t seam_frame_ = 0;
    // Where the grid of the track being rendered has its beat 0, and the grid.
    size_t grid_frame_ = 0;
    int grid_beat_ = 0;
    std::shared_ptr<const OutputGrid> grid_;
    int entries_without_audio_ = 0;
    // The release of the limiter fades within a second: that much of the
    // audio before a cut gives its gain at the cut to float precision.
    static constexpr size_t kLimiterPrimeFrames = static_cast<size_t>(kEngineRate);
    LookaheadLimiter limiter_;
    size_t limiter_frame_ = 0;  // the next frame the limiter expects
    bool limiter_stale_ = false;
};

}  // namespace kelvo
