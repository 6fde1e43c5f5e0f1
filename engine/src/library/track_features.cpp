/*
 * Turns a track's analysis record into JSON and back, and derives its beat grid and segment
 * lookups. Scalar members are looked up by key and copied when their kind fits, while segments are
 * rebuilt from nothing and calibration has its own rule for wrong kinds. The grid is judged last
 * when reading, because it needs the tempo, first beat and calibration together. Tempo and first
 * beat are written uncorrected beside the calibration, so grid() applies the correction on each
 * call and saving never applies it twice.
 */
#include "kelvo/track_features.h"

#include <climits>
#include <cmath>

#include "library/analysis_bounds.h"

namespace kelvo {

namespace {

// Truncation toward zero; values outside the int range saturate (a cast
// would be undefined for them) and NaN reads as 0.
int to_int(double x) {
    // NaN fails both comparisons below and would reach the cast, so it has to be caught first.
    if (std::isnan(x)) return 0;
    if (x >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (x <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(x);
}

// Leaves the field untouched when the key is absent or holds another kind, so the value the caller
// had there acts as the default. The other read_ helpers keep the same rule.
void read_string(const Json& j, const char* key, std::string& field) {
    const Json* v = j.find(key);
    if (v && v->is_string()) field = v->str;
}

void read_double(const Json& j, const char* key, double& field) {
    const Json* v = j.find(key);
    if (v && v->is_number()) field = v->number;
}

// An optional level in dB; one no audio could have is no measurement.
void read_level(const Json& j, const char* key, std::optional<double>& field) {
    // A level outside -200 to 60 dB is ignored and not clamped, so the optional keeps what it held
    // before.
    const Json* v = j.find(key);
    if (v && v->is_number() && v->number >= -200.0 && v->number <= 60.0) field = v->number;
}

void read_int(const Json& j, const char* key, int& field) {
    const Json* v = j.find(key);
    if (v && v->is_number()) field = to_int(v->number);
}

void read_bool(const Json& j, const char* key, bool& field) {
    const Json* v = j.find(key);
    if (v && v->is_bool()) field = v->boolean;
}

// Starts from a default Segment, so an object with missing or mistyped members still becomes an
// entry and keeps its place in the list.
Segment segment_from_json(const Json& j) {
    Segment s;
    if (const Json* v = j.find("kind"); v && v->is_string()) s.kind = v->str;
    if (const Json* v = j.find("start_beat"); v && v->is_number()) s.start_beat = to_int(v->number);
    if (const Json* v = j.find("end_beat"); v && v->is_number()) s.end_beat = to_int(v->number);
    if (const Json* v = j.find("energy"); v && v->is_number()) s.energy = v->number;
    return s;
}

// Inside "calibration" a present member of the wrong kind resets its field
// to the neutral value rather than keeping the old one.
void calibration_from_json(const Json& j, Calibration& c) {
    // An absent member leaves its field alone, so a partial object changes only what it names.
    if (const Json* v = j.find("manual")) c.manual = v->is_bool() && v->boolean;
    if (const Json* v = j.find("first_beat_offset_s")) c.first_beat_offset_s = v->is_number() ? v->number : 0.0;
    if (const Json* v = j.find("bpm_scale")) c.bpm_scale = v->is_number() ? v->number : 1.0;
    if (const Json* v = j.find("nudge_ms")) c.nudge_ms = v->is_number() ? v->number : 0.0;
    if (const Json* v = j.find("downbeat_beat")) c.downbeat_beat = v->is_number() ? to_int(v->number) : 0;
}

Json number(double x) { return Json::make_number(x); }

}  // namespace

BeatGrid TrackFeatures::grid() const {
    BeatGrid g;
    // A scale of 2 turns a tempo measured at 70 BPM into 140, for a track measured at half its
    // speed.
    g.bpm = bpm * calibration.bpm_scale;
    // The offset is in seconds and the nudge in milliseconds: 0.50 s with an offset of 0.02 s and
    // a nudge of -10 ms starts the grid at 0.51 s.
    g.first_beat_s = (first_beat_s + calibration.first_beat_offset_s) + calibration.nudge_ms / 1000.0;
    g.sample_rate = kEngineRate;
    return g;
}

// Segments include their start and exclude their end: with 0 to 32 and 32 to 64, beat 32 belongs
// to the second. The earlier entry wins where two overlap, and a beat in a gap gives null. The
// pointer aims into `segments` and lasts only while that vector is unchanged.
const Segment* TrackFeatures::segment_at_beat(int beat) const {
    for (const auto& s : segments)
        if (s.start_beat <= beat && beat < s.end_beat) return &s;
    return nullptr;
}

// Takes the first segment of the kind; later ones of the same kind are not averaged in. The result
// is -1 when there is none.
double TrackFeatures::segment_energy(const std::string& kind) const {
    for (const auto& s : segments)
        if (s.kind == kind) return s.energy;
    return -1.0;
}

Json TrackFeatures::to_json() const {
    Json j = Json::make_object();
    j.members.reserve(20);
    // Appends without looking for an existing key, so members come out in the order of the calls
    // and each key must be added once.
    auto add = [&j](const char* key, Json value) { j.members.emplace_back(key, std::move(value)); };
    add("path", Json::make_string(path));
    add("title", Json::make_string(title));
    add("artist", Json::make_string(artist));
    add("duration_s", number(duration_s));
    add("has_bpm", Json::make_bool(has_bpm));
    add("bpm", number(bpm));
    add("bpm_confidence", number(bpm_confidence));
    add("first_beat_s", number(first_beat_s));
    add("camelot", Json::make_string(camelot));
    add("key_confidence", number(key_confidence));
    add("energy", number(energy));
    add("loudness_db", number(loudness_db));
    // An unmeasured level is left out altogether, so that a reader can tell it from a real 0 dB.
    if (true_peak_db) add("true_peak_db", number(*true_peak_db));
    if (mix_loudness_db) add("mix_loudness_db", number(*mix_loudness_db));

    Json segs = Json::make_array();
    segs.items.reserve(segments.size());
    for (const auto& s : segments) {
        Json o = Json::make_object();
        o.members.reserve(4);
        o.members.emplace_back("kind", Json::make_string(s.kind));
        o.members.emplace_back("start_beat", number(s.start_beat));
        o.members.emplace_back("end_beat", number(s.end_beat));
        o.members.emplace_back("energy", number(s.energy));
        segs.items.push_back(std::move(o));
    }
    add("segments", std::move(segs));

    add("mix_in_beat", number(mix_in_beat));
    add("mix_out_beat", number(mix_out_beat));
    add("low_in", number(low_in));
    add("low_out", number(low_out));
    add("analyser_version", number(analyser_version));

    Json cal = Json::make_object();
    cal.members.reserve(5);
    cal.members.emplace_back("manual", Json::make_bool(calibration.manual));
    cal.members.emplace_back("first_beat_offset_s", number(calibration.first_beat_offset_s));
    cal.members.emplace_back("bpm_scale", number(calibration.bpm_scale));
    cal.members.emplace_back("nudge_ms", number(calibration.nudge_ms));
    cal.members.emplace_back("downbeat_beat", number(calibration.downbeat_beat));
    add("calibration", std::move(cal));

    add("source", Json::make_string(source));
    return j;
}

// Fills `out` in place over what it already holds. A false return does not mean that `out` is
// unchanged, since a record without a path is refused only after its other members have been read.
bool TrackFeatures::from_json(const Json& j, TrackFeatures& out) {
    if (!j.is_object()) return false;
    read_string(j, "path", out.path);
    read_string(j, "title", out.title);
    read_string(j, "artist", out.artist);
    read_double(j, "duration_s", out.duration_s);
    read_bool(j, "has_bpm", out.has_bpm);
    read_double(j, "bpm", out.bpm);
    read_double(j, "bpm_confidence", out.bpm_confidence);
    read_double(j, "first_beat_s", out.first_beat_s);
    read_string(j, "camelot", out.camelot);
    read_double(j, "key_confidence", out.key_confidence);
    read_double(j, "energy", out.energy);
    read_double(j, "loudness_db", out.loudness_db);
    read_level(j, "true_peak_db", out.true_peak_db);
    read_level(j, "mix_loudness_db", out.mix_loudness_db);

    // Cleared even when the member is absent, unlike the scalar fields, so segments of an earlier
    // record cannot remain.
    out.segments.clear();
    if (const Json* segs = j.find("segments"); segs && segs->is_array()) {
        out.segments.reserve(segs->items.size());
        for (const auto& item : segs->items) out.segments.push_back(segment_from_json(item));
    }

    // Mix beats are only fitted into an int here. Keeping them inside the audio takes a beat
    // total, which clamp_mix_points() receives from its caller.
    read_int(j, "mix_in_beat", out.mix_in_beat);
    read_int(j, "mix_out_beat", out.mix_out_beat);
    read_double(j, "low_in", out.low_in);
    read_double(j, "low_out", out.low_out);
    read_int(j, "analyser_version", out.analyser_version);
    if (const Json* cal = j.find("calibration"); cal && cal->is_object()) calibration_from_json(*cal, out.calibration);
    read_string(j, "source", out.source);
    // A grid outside the trusted range is no measurement: the record reads
    // as one without a tempo, and its values stay for a later correction.
    if (out.has_bpm && !grid_in_bounds(out)) out.has_bpm = false;
    // Library records are found by path, so one without a path could not be told from another.
    return !out.path.empty();
}

}  // namespace kelvo
