#include "player/player.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

#include "common/beats.h"
#include "kelvo/engine_rate.h"
#include "library/analysis_bounds.h"
#include "mix/loudness_match.h"

namespace kelvo {

namespace {

constexpr int kMaxPieceBeats = 16;
// A pull renders at most one piece; this much audio per piece keeps a pull's
// work short at any tempo with either stretcher.
constexpr double kPieceSeconds = 0.5;
// Dropping the front moves the whole buffer, so it waits for this much more.
constexpr size_t kCompactionStepFrames = static_cast<size_t>(30 * kEngineRate);
constexpr size_t kMaxRecentArtists = 3;
constexpr double kNominalBpm = 120.0;
// The largest tempo change from one beat to the next in a glide: small enough
// that a listener hears the music ease into its tempo, not a lurch.
constexpr double kGlideStepPerBeat = 0.01;

const PlannerSettings kPlayerPlanning{6, 0.1};

bool usable_tempo(double bpm) { return std::isfinite(bpm) && bpm > 0.0; }

}  // namespace

Player::Player(PlayerConfig config) : config_(config) {}

void Player::add_track(Track track, TrackFeatures features, int start_beat) {
    track.bpm = bounded_tempo(track.bpm);
    track.first_beat_s = bounded_first_beat(track.first_beat_s);
    track.sample_rate = kEngineRate;
    if (!(track.bpm > 0.0)) features.has_bpm = false;
    // Added during the mix, it takes the master tempo as the tracks there at
    // the start did.
    if (started_ && !usable_tempo(track.bpm)) track.bpm = master_bpm_;
    // Shared, so that a stream reading it keeps it alive through a release.
    if (!track.samples.empty()) {
        track.shared = SharedAudio::owning(std::move(track.samples));
        track.samples = {};
    }
    tracks_.push_back(std::move(track));
    features_.push_back(std::move(features));
    start_beats_.push_back(start_beat);
    sample_peaks_db_.push_back(std::nan(""));
    withdrawn_.push_back(false);
    declined_until_.push_back(0);
    bound_to_audio(static_cast<int>(tracks_.size()) - 1);
    note_sample_peak(static_cast<int>(tracks_.size()) - 1);
    // Auto-DJ may have run out of tracks to pick: the new one lets it go on.
    if (started_ && !finished_ && config_.auto_dj) set_auto_dj(true);
}

// A record without a true peak leaves the audio's own sample peak to bound
// the track's gain, measured once the audio is lent.
void Player::note_sample_peak(int track) {
    const Track& t = tracks_[track];
    if (features_[track].true_peak_db || !t.has_audio() || std::isfinite(sample_peaks_db_[track])) return;
    const float* s = t.audio();
    float peak = 0.0f;
    for (size_t i = 0, n = t.frames() * 2; i < n; ++i) peak = std::max(peak, std::fabs(s[i]));
    sample_peaks_db_[track] = peak > 0.0f ? 20.0 * std::log10(peak) : -200.0;
}

bool Player::set_match_loudness(bool on) {
    if (started_) return false;
    config_.match_loudness = on;
    return true;
}

bool Player::set_loudness_target(double lufs) {
    if (started_ || !loudness_target_in_range(lufs)) return false;
    config_.loudness_target_lufs = lufs;
    return true;
}

bool Player::set_limit_peaks(bool on) {
    if (started_) return false;
    config_.limit_peaks = on;
    return true;
}

bool Player::set_tempo_follows(bool on) {
    if (started_) return false;
    config_.tempo_follows = on;
    return true;
}

bool Player::set_transition_preference(TransitionType type, int pre_beats, int post_beats) {
    if (transition_type_name(type) == "unknown") return false;
    if (pre_beats < kFewestPreBeats || pre_beats > kMostPreferenceBeats) return false;
    if (post_beats < 0 || post_beats > kMostPreferenceBeats) return false;
    config_.transition = type;
    config_.pre_beats = pre_beats;
    config_.post_beats = post_beats;
    // A transition begun keeps its plan; the one after it is planned when it
    // ends, and before the start there is nothing planned yet.
    if (started_ && !pending_ && !finished_) replan_current_leg();
    return true;
}

void Player::start() {
    if (queue_.empty() || tracks_.empty() || started_) return;
    started_ = true;
    const int t = queue_[0];
    master_bpm_ = usable_tempo(tracks_[t].bpm) ? tracks_[t].bpm : kNominalBpm;
    grid_ = std::make_shared<OutputGrid>(master_bpm_);
    grid_frame_ = 0;
    grid_beat_ = 0;
    // Without a tempo a track cannot be beat-matched; at the master tempo it
    // is never stretched, so it plays at its own speed.
    for (Track& track : tracks_)
        if (!usable_tempo(track.bpm)) track.bpm = master_bpm_;
    queue_pos_ = 0;

    if (config_.piecewise) {
        // The leg's stretch begins with the first piece: the track's audio
        // may still be on its way.
        render_beat_ = 0;
        leg_start_frame_ = 0;
        leg_start_beat_ = 0;
    } else {
        const int first = entry_beat(t, config_.initial_beats);
        render_beat_ = first;
        restart_leg();
        Piece piece = piece_from_here();
        piece.end_frame = leg_->render_beats(buffer_, config_.initial_beats);
        pieces_.push_back(piece);
        render_beat_ = first + config_.initial_beats;
        leg_start_frame_ = 0;
        leg_start_beat_ = first;
    }
    plan_current_leg();
    recent_artists_.push_back(features_[t].artist);
}

int Player::total_beats_of(int track) const {
    if (track < 0 || static_cast<size_t>(track) >= tracks_.size()) return 0;
    const Track& t = tracks_[track];
    const double fpb = t.frames_per_beat();
    if (!(fpb > 0.0) || !std::isfinite(fpb)) return 0;
    const double beats = std::floor((static_cast<double>(t.frames()) - t.sample_rate * t.first_beat_s) / fpb);
    if (!(beats >= 1.0)) return 0;
    return beats >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(beats);
}

double Player::current_bpm() const { return grid_ ? grid_->bpm_at(render_beat_ - grid_beat_) : master_bpm_; }

void Player::rebase_grid(size_t frame, int beat) {
    if (grid_) grid_ = std::make_shared<OutputGrid>(grid_->from_beat(beat - grid_beat_));
    grid_frame_ = frame;
    grid_beat_ = beat;
}

// A fresh stretch carries on the tempo's course where the grid stands.
void Player::restart_leg() {
    leg_.reset();
    rebase_grid(rendered_end(), render_beat_);
    if (!queue_pos_valid()) return;
    const int track = queue_[queue_pos_];
    note_entry_of(track);
    leg_ = std::make_unique<LegStream>(tracks_[track], render_beat_, 0.0, grid_, config_.stretcher, gain_of(track));
}

// Beat-matched, the incoming track enters at the tempo now heard, or at twice
// or half of it when its own lies nearer that (never stretched by two), and
// glides to its own after the window. Unmatched, it plays at its own tempo
// from its entry. With the tempo fixed it takes the master tempo throughout.
std::shared_ptr<const OutputGrid> Player::incoming_grid(int track, bool synchronised, int window_beats,
                                                        int& b_window_beats) const {
    b_window_beats = 0;
    const double now = current_bpm();
    if (!config_.tempo_follows) return std::make_shared<OutputGrid>(now);
    const double own = tracks_[track].bpm;
    if (!synchronised) return std::make_shared<OutputGrid>(own);
    const double fold = own > now * std::sqrt(2.0) ? 2.0 : own < now / std::sqrt(2.0) ? 0.5 : 1.0;
    b_window_beats = std::max(1, static_cast<int>(std::ceil(window_beats * fold - 1e-9)));
    return std::make_shared<OutputGrid>(OutputGrid::glide(now * fold, b_window_beats, own, kGlideStepPerBeat));
}

float Player::gain_of(int track) const {
    if (!config_.match_loudness) return 1.0f;
    const TrackFeatures& f = features_[track];
    const double peak_db = f.true_peak_db ? *f.true_peak_db : sample_peaks_db_[track];
    const double heard_db = f.mix_loudness_db ? *f.mix_loudness_db : f.loudness_db;
    return loudness_match_gain(heard_db, config_.loudness_target_lufs, peak_db);
}

size_t Player::grid_frame_of(int beat) const {
    return grid_frame_ + static_cast<size_t>(std::llround(grid_->frame_of(std::max(beat - grid_beat_, 0))));
}

// A piece of the current track starting at the end of what is rendered.
Player::Piece Player::piece_from_here() const {
    Piece piece;
    piece.start_frame = rendered_end();
    piece.queue_pos = static_cast<int>(queue_pos_);
    piece.beat = render_beat_;
    piece.leg_start_frame = leg_start_frame_;
    piece.leg_start_beat = leg_start_beat_;
    piece.grid_frame = grid_frame_;
    piece.grid_beat = grid_beat_;
    piece.grid = grid_;
    return piece;
}

int Player::piece_beats() const {
    const double beats = std::floor(kPieceSeconds * current_bpm() / 60.0);
    return static_cast<int>(std::clamp(beats, 1.0, static_cast<double>(kMaxPieceBeats)));
}

// A start beat before the track's first beat, or so late that the `beats_heard`
// rendered from it run past the track's last whole beat, would be heard as
// silence; the audio's own range bounds it.
int Player::entry_beat(int track, int beats_heard) const {
    const int latest = std::max(0, total_beats_of(track) - std::max(beats_heard, 0));
    return std::clamp(start_beats_[track], 0, latest);
}

// A leg that begins too late for the whole lead-in still plays all of it:
// the transition begins at once and its window comes later.
void Player::plan_current_leg() {
    leg_end_beat_ = -1;
    lead_in_beats_ = config_.pre_beats;
    if (!queue_pos_valid()) return;
    autodj_top_up();
    if (!has_next_in_queue()) return;
    const int a = queue_[queue_pos_];
    const int b = queue_[queue_pos_ + 1];
    const TransitionSpec spec = plan_transition(features_[a], features_[b], config_.transition, kPlayerPlanning);
    // The window starts on the mix-out beat, but never so late that it runs
    // past the last whole beat into silence; without one it ends on that beat.
    const long long last_window = static_cast<long long>(total_beats_of(a)) - spec.window_beats;
    const int m = features_[a].mix_out_beat;
    const long long end = (m > 0 ? std::min<long long>(m, last_window) : last_window) - lead_in_beats_;
    leg_end_beat_ = end > render_beat_ ? static_cast<int>(end) : render_beat_;
}

// While the leg plays, what is rendered may already reach past where a longer
// lead-in would begin. The transition then begins at once with the beats left
// before the window planned so far, so that the window does not move later
// than that; asked again for the same, the plan stays as it was.
void Player::replan_current_leg() {
    const bool planned = leg_end_beat_ >= 0;
    const long long planned_window = static_cast<long long>(leg_end_beat_) + lead_in_beats_;
    plan_current_leg();
    if (!planned || leg_end_beat_ != render_beat_) return;
    const long long left = std::min<long long>(planned_window - render_beat_, config_.pre_beats);
    lead_in_beats_ = static_cast<int>(std::max<long long>(left, kFewestPreBeats));
}

bool Player::autodj_refill() {
    if (tracks_.size() < 2 || !queue_pos_valid()) return false;
    int pick = -1;
    ScoredCandidate scored;
    const std::optional<double> aim = energy_course_.aim_after(features_[queue_.back()]);
    if (!pick_varied_next(features_, queue_, recent_artists_, 0.1, pick, scored, pick_exclusions(), aim)) return false;
    energy_course_.picked(aim);
    queue_.push_back(pick);
    AutoDjPick chosen;
    chosen.queue_pos = static_cast<int>(queue_.size()) - 1;
    chosen.track = pick;
    chosen.scored = scored;
    chosen.scored.candidate = nullptr;  // the features may move as tracks are added
    autodj_picks_.push_back(chosen);
    return true;
}

// The queue is kept this many tracks ahead of the one rendered, so that
// each pick is named among the tracks needed (and decoded) a whole track
// before the transition into it.
void Player::autodj_top_up() {
    if (!config_.auto_dj || !queue_pos_valid()) return;
    while (queue_.size() < queue_pos_ + 1 + kAutoDjAhead && autodj_refill()) {}
}

bool Player::set_auto_dj(bool on) {
    config_.auto_dj = on;
    if (!on || !started_ || finished_) return true;
    autodj_top_up();
    // The leg heard last gains the transition it had no track for.
    if (!pending_ && leg_end_beat_ < 0) replan_current_leg();
    return true;
}

std::vector<Player::AutoDjPick> Player::autodj_picks_from(int queue_pos) const {
    std::vector<AutoDjPick> picks;
    for (const AutoDjPick& p : autodj_picks_)
        if (p.queue_pos >= queue_pos && static_cast<size_t>(p.queue_pos) < queue_.size() &&
            queue_[static_cast<size_t>(p.queue_pos)] == p.track)
            picks.push_back(p);
    return picks;
}

bool Player::render_next_piece() {
    if (!config_.piecewise) return render_next_transition();
    if (pending_) return advance_transition();
    if (!queue_pos_valid()) {
        finished_ = true;
        return false;
    }
    const int track = queue_[queue_pos_];
    int n;
    int total = 0;
    const bool last = leg_end_beat_ < 0;
    if (last) {
        total = total_beats_of(track);
        if (render_beat_ >= total) {
            finished_ = true;
            return false;
        }
        n = std::min(total - render_beat_, piece_beats());
    } else if (render_beat_ < leg_end_beat_) {
        n = std::min(leg_end_beat_ - render_beat_, piece_beats());
    } else {
        // The transition is stretched over several pulls, a piece's worth at
        // a time, and joins the buffer when it is whole.
        return begin_transition(lead_in_beats_, config_.post_beats) && advance_transition();
    }

    // Audio that came late is heard from the next piece on.
    if (!leg_ || (leg_->silent() && tracks_[track].has_audio())) restart_leg();
    Piece piece = piece_from_here();
    piece.end_frame = piece.start_frame + leg_->render_beats(buffer_, n);
    pieces_.push_back(piece);
    render_beat_ += n;
    if (last && render_beat_ >= total) finished_ = true;
    return true;
}

bool Player::render_next_transition() { return render_next_transition(config_.pre_beats, config_.post_beats); }

bool Player::render_next_transition(int pre, int post) {
    if (!begin_transition(pre, post)) return false;
    finish_transition();
    return true;
}

bool Player::begin_transition(int pre, int post) {
    if (config_.max_transitions > 0 && logs_.size() >= static_cast<size_t>(config_.max_transitions)) {
        finished_ = true;
        return false;
    }
    if (!queue_pos_valid() || (!has_next_in_queue() && !(config_.auto_dj && autodj_refill()))) {
        finished_ = true;
        return false;
    }
    const int a = queue_[queue_pos_];
    const int b = queue_[queue_pos_ + 1];
    const TransitionSpec spec = plan_transition(features_[a], features_[b], config_.transition, kPlayerPlanning);
    // A request with no lead-in still gives a kind the beats it plays from.
    pre = std::max(pre, lead_in_beats_needed(spec.type));
    if (!leg_) restart_leg();
    // The whole piece keeps the tempo it begins at; a glide still under way
    // stops there.
    grid_ = std::make_shared<OutputGrid>(grid_->held_from(render_beat_ - grid_beat_));
    leg_->hold_tempo();
    IncomingTempo incoming;
    const int window = transition_window_beats(spec);
    incoming.grid = incoming_grid(b, transition_synchronised(spec), window, incoming.window_beats);
    const int b_beat = entry_beat(b, (incoming.window_beats > 0 ? incoming.window_beats : window) + post);
    note_entry_of(b);

    pending_ = std::make_unique<PendingTransition>();
    pending_->piece = piece_from_here();
    pending_->pre = std::max(pre, 0);
    pending_->post = post;
    const TransitionRender render{spec, pre, post, 0.0, current_bpm(), config_.stretcher, gain_of(b)};
    pending_->job = std::make_unique<TransitionJob>(tracks_[a], std::move(leg_), tracks_[b], b_beat, render, incoming);
    pending_->piece.next_beat = b_beat;
    pending_->piece.next_grid = incoming.grid;
    pending_->piece.next_queue_pos = static_cast<int>(queue_pos_ + 1);
    return true;
}

bool Player::advance_transition() {
    if (pending_->job->advance(piece_beats())) finish_transition();
    return true;
}

void Player::finish_transition() {
    const std::unique_ptr<PendingTransition> t = std::move(pending_);
    TransitionLog log;
    log.index = static_cast<int>(logs_.size());
    leg_ = t->job->finish(buffer_, log);
    logs_.push_back(log);

    Piece piece = t->piece;
    piece.end_frame = rendered_end();
    piece.is_transition = true;
    piece.window_start_frame = grid_frame_of(render_beat_ + t->pre);
    piece.window_frames = grid_frame_of(render_beat_ + t->pre + log.window_beats) - piece.window_start_frame;
    piece.log_index = log.index;
    pieces_.push_back(piece);

    const int b = queue_[queue_pos_ + 1];
    const int next_beat = piece.next_beat + t->job->incoming_beats();
    render_beat_ = next_beat;
    queue_pos_ += 1;
    leg_start_frame_ = piece.window_start_frame;
    leg_start_beat_ = piece.next_beat;
    // A synchronised incoming track's stretch began with the window; an
    // unsynchronised one played at its own tempo and begins its stretch now.
    grid_frame_ = log.fallback ? rendered_end() : piece.window_start_frame;
    grid_beat_ = log.fallback ? next_beat : piece.next_beat;
    grid_ = leg_ ? leg_->grid() : piece.next_grid;
    remember_artist(b);
    plan_current_leg();
}

// The logs before the first transition piece `selected` picks; logs are kept
// in the order of their pieces.
size_t Player::logs_before(const std::function<bool(const Piece&)>& selected) const {
    size_t before = logs_.size();
    for (const Piece& p : pieces_)
        if (p.is_transition && p.log_index >= 0 && selected(p))
            before = std::min(before, static_cast<size_t>(p.log_index));
    return before;
}

void Player::remember_artist(int track) {
    recent_artists_.push_back(features_[track].artist);
    if (recent_artists_.size() > kMaxRecentArtists) recent_artists_.erase(recent_artists_.begin());
}

double Player::buffered_ahead_sec() const {
    const size_t consumed = read_frame_ > base_frame_ ? read_frame_ - base_frame_ : 0;
    const size_t ahead = buffer_frames() > consumed ? buffer_frames() - consumed : 0;
    return static_cast<double>(ahead) / kEngineRate;
}

void Player::compact_buffer() {
    const size_t consumed = read_frame_ > base_frame_ ? read_frame_ - base_frame_ : 0;
    if (consumed <= kKeptBehindFrames + kCompactionStepFrames) return;
    const size_t dropped = std::min(consumed - kKeptBehindFrames, buffer_frames());
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(dropped * 2));
    base_frame_ += dropped;
    pieces_.erase(
        std::remove_if(pieces_.begin(), pieces_.end(), [this](const Piece& p) { return p.end_frame <= base_frame_; }),
        pieces_.end());
}

size_t Player::pull(float* out, size_t frames) {
    const auto began = std::chrono::steady_clock::now();
    // Before start there is no master tempo to render at.
    if (!started_ || !(master_bpm_ > 0.0)) return 0;

    if (!finished_) {
        if (config_.piecewise) {
            if (buffered_ahead_sec() < config_.target_ahead_s) {
                const bool was_empty = buffer_.empty();
                if (render_next_piece() && was_empty && !finished_ && buffered_ahead_sec() < config_.target_ahead_s)
                    render_next_piece();
            }
        } else {
            for (int i = 0; i < 2 && !finished_ && buffered_ahead_sec() < config_.target_ahead_s; ++i)
                if (!render_next_transition()) break;
        }
    }
    // While a transition is in the making the buffer may run dry: nothing
    // handed out would read as the end of the mix.
    while (!finished_ && config_.piecewise && buffered_ahead_sec() <= 0.0 && render_next_piece()) {}
    blend_seam();
    compact_buffer();

    const size_t consumed = read_frame_ > base_frame_ ? read_frame_ - base_frame_ : 0;
    const size_t available = buffer_frames() > consumed ? buffer_frames() - consumed : 0;
    const size_t n = std::min(available, frames);
    const float* src = buffer_.data() + consumed * 2;
    if (config_.limit_peaks) {
        if (limiter_stale_ || limiter_frame_ != read_frame_) prime_limiter();
        limiter_.process(src, n, available - n, out);
        limiter_frame_ = read_frame_ + n;
    } else {
        std::copy(src, src + n * 2, out);
    }
    read_frame_ += n;

    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    max_pull_ms_ = std::max(max_pull_ms_, ms);
    return n;
}

// Re-derived from up to a second before the read position, the gain there
// matches the one already heard (or, where the new audio is louder within the
// look-ahead, comes down only as far as it must), so a cut never makes the
// gain step.
void Player::prime_limiter() {
    limiter_.reset();
    const size_t from =
        std::max(base_frame_, read_frame_ > kLimiterPrimeFrames ? read_frame_ - kLimiterPrimeFrames : 0);
    if (read_frame_ > from)
        limiter_.process(buffer_.data() + (from - base_frame_) * 2, read_frame_ - from, rendered_end() - read_frame_,
                         nullptr);
    limiter_frame_ = read_frame_;
    limiter_stale_ = false;
}

}  // namespace kelvo
