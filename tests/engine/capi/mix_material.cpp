/*
 * Builds the track sets that mixes are made from, each track holding interleaved stereo samples, a
 * feature record, and the text, tempo and start beat handed to the player. One set is generated
 * from a seed feature file into a temporary folder, decoded and brought to a common peak. The
 * others are computed from recipes, where the audio follows the recipe's grid and a separate
 * setting decides how much of it the player is told. A last step passes a finished track through
 * the C interface.
 */
#include "mix_material.h"
#include "support/temp_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include "audio_io.h"
#include "demo_tracks.h"
#include "kelvo/engine_rate.h"

namespace kelvo_mix_material {

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;
// Two tracks at this peak sum to at most 1.0 when they overlap at unity gain.
constexpr float kDemoPeak = 0.5f;

// How the planner gets to know a track.
enum class Knowledge { Measured, OldAnalyser, UnreadableText, NoTextNoTempo };

// The audio depends only on bpm, first_beat_s, seconds and the seed. The camelot, low, energy and
// last_kind values go into the record alone, so changing them alters what the planner reads but
// not a single sample.
struct Recipe {
    const char* id;
    const char* artist;
    double bpm;  // of the audio's grid
    double first_beat_s;
    double seconds;
    Knowledge knowledge;
    const char* camelot;
    double low;  // low-band energy at both ends
    double intro_energy;
    const char* last_kind;
    double last_energy;
    bool mix_points;  // mix in after the intro and out before the last section
};

// Varied enough that the planner picks most of its kinds between them: wide
// tempo gaps (echo, hard cut), strong low ends, hot and quiet edges, a chorus
// ending, a long quiet intro, and unmeasured pairs (pure fade).
const Recipe kRecipes[] = {
    {"synth_100.wav", "Orla Quist", 100, 0.10, 70, Knowledge::Measured, "8A", 0.7, 1.0, "outro", 1.0, true},
    {"synth_118.wav", "Tamsin Roe", 118, 0.00, 60, Knowledge::Measured, "8A", 0.7, 5.0, "chorus", 8.0, false},
    {"synth_128.wav", "Orla Quist", 128, 0.25, 60, Knowledge::Measured, "7A", 0.7, 8.0, "chorus", 8.5, true},
    {"synth_140.wav", "Bex Alder", 140, 0.05, 55, Knowledge::Measured, "9B", 0.2, 2.0, "outro", 2.0, true},
    {"synth_174.wav", "Kiro Venn", 174, 0.15, 50, Knowledge::Measured, "8B", 0.1, 7.5, "chorus", 9.0, false},
    {"no_tempo.wav", "", 110, 0.00, 60, Knowledge::NoTextNoTempo, "", 0.0, 0.0, "", 0.0, false},
    {"old_analyser_122.wav", "Ilse Moran", 122, 0.20, 60, Knowledge::OldAnalyser, "11B", 0.5, 4.0, "outro", 3.0, true},
    {"unreadable_95.wav", "", 95, 0.00, 60, Knowledge::UnreadableText, "", 0.0, 0.0, "", 0.0, false},
};

// A pitch-dropping kick on every beat, noise hats on the off-beats, a bass
// tone and a noise floor, with the two channels' noise independent.
std::vector<float> kick_and_hat(const Recipe& r, unsigned seed) {
    const size_t frames = static_cast<size_t>(r.seconds * kelvo::kEngineRate);
    // Frames per beat stays fractional, so rounding does not add up into drift against the stated
    // tempo.
    const double fpb = 60.0 / r.bpm * kelvo::kEngineRate;
    const double bass_hz = 41.0 + seed % 17;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> out(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        // Negative before the first beat, where kick and hat stay silent while bass and noise
        // already run.
        const double beats = (static_cast<double>(i) - r.first_beat_s * kelvo::kEngineRate) / fpb;
        double kick = 0.0, hat = 0.0;
        if (beats >= 0.0) {
            // Seconds since the last beat and since the last off-beat: at 120 bpm, beats = 2.75
            // gives 0.375 s and 0.125 s.
            const double since_beat = (beats - std::floor(beats)) * fpb / kelvo::kEngineRate;
            const double since_half = (beats + 0.5 - std::floor(beats + 0.5)) * fpb / kelvo::kEngineRate;
            // Phase in cycles, the integral of a frequency falling from 120 Hz towards 50 Hz. It
            // restarts at zero on each beat, so the kick's sine begins without a jump.
            const double sweep = 50.0 * since_beat + 70.0 / 30.0 * (1.0 - std::exp(-30.0 * since_beat));
            kick = 0.42 * std::exp(-18.0 * since_beat) * std::sin(2.0 * kPi * sweep);
            hat = 0.10 * std::exp(-60.0 * since_half);
        }
        const double bass = 0.06 * std::sin(2.0 * kPi * bass_hz * static_cast<double>(i) / kelvo::kEngineRate);
        // The amplitudes add up to at most 0.42 + 0.06 + 0.10 + 0.015 = 0.595, so the sum stays
        // below full scale without scaling.
        out[i * 2] = static_cast<float>(kick + bass + hat * noise(rng) + 0.015 * noise(rng));
        out[i * 2 + 1] = static_cast<float>(kick + 0.9 * bass + hat * noise(rng) + 0.015 * noise(rng));
    }
    return out;
}

kelvo::TrackFeatures measured_record(const Recipe& r) {
    kelvo::TrackFeatures f;
    f.path = r.id;
    f.title = r.id;
    f.artist = r.artist;
    f.duration_s = r.seconds;
    f.has_bpm = true;
    f.bpm = r.bpm;
    f.bpm_confidence = 1.0;
    f.first_beat_s = r.first_beat_s;
    f.camelot = r.camelot;
    f.key_confidence = 1.0;
    f.energy = 7.0;
    f.loudness_db = -10.0;
    // Whole beats only: synth_100 has 69.9 s at 100 bpm, 116.5 beats, cut to 116. Its verse then
    // spans 16 to 100 and its outro 100 to 116. A track needs more than 32 beats for the verse to
    // have any length.
    const int beats = static_cast<int>((r.seconds - r.first_beat_s) * r.bpm / 60.0);
    f.segments = {{"intro", 0, 16, r.intro_energy},
                  {"verse", 16, beats - 16, 7.0},
                  {r.last_kind, beats - 16, beats, r.last_energy}};
    f.mix_in_beat = r.mix_points ? 16 : 0;
    f.mix_out_beat = r.mix_points ? beats - 16 : 0;
    f.low_in = f.low_out = r.low;
    f.analyser_version = r.knowledge == Knowledge::OldAnalyser ? 1 : 2;
    return f;
}

// The record the C interface falls back to for a text it cannot use.
kelvo::TrackFeatures default_record(const std::string& id, double bpm, double first_beat_s) {
    kelvo::TrackFeatures f;
    f.path = id;
    f.has_bpm = bpm > 0.0;
    f.bpm = bpm;
    f.first_beat_s = first_beat_s;
    return f;
}

MixTrack synthetic_track(const Recipe& r, unsigned seed) {
    MixTrack t;
    t.id = r.id;
    t.stereo = kick_and_hat(r, seed);
    t.bpm = r.bpm;
    t.first_beat_s = r.first_beat_s;
    // The samples are already made, so these cases change only what is told about them.
    switch (r.knowledge) {
        case Knowledge::Measured:
        case Knowledge::OldAnalyser:
            t.record = measured_record(r);
            t.features_text = t.record.to_json().dump(-1);
            t.start_beat = t.record.mix_in_beat;
            break;
        case Knowledge::UnreadableText:
            // The text breaks off before the tempo's value and cannot parse as JSON; the tempo
            // still arrives as an argument.
            t.features_text = "{\"path\": \"" + t.id + "\", \"bpm\": ";
            t.record = default_record(t.id, t.bpm, t.first_beat_s);
            break;
        case Knowledge::NoTextNoTempo:
            // Cleared only after the audio was built at the recipe's tempo, so the beat is audible
            // but unannounced.
            t.bpm = 0.0;
            t.record = default_record(t.id, t.bpm, t.first_beat_s);
            break;
    }
    return t;
}

using kelvo_test::TempFolder;

void scale_to_peak(std::vector<float>& samples, float peak) {
    float largest = 0.0f;
    for (float x : samples) largest = std::max(largest, std::fabs(x));
    // Silent or empty audio is left alone, as the gain would divide by zero.
    if (largest <= 0.0f) return;
    const float gain = peak / largest;
    for (float& x : samples) x *= gain;
}

}  // namespace

// Appends to out without clearing it. If a decode fails, the tracks added before it remain, so a
// caller should use out only when this returns true.
bool demo_tracks(std::vector<MixTrack>& out, std::string& error) {
    const TempFolder folder;
    if (folder.path().empty()) {
        error = "cannot create a temporary folder";
        return false;
    }
    // The same seed file is read for the records and used to generate the audio; the loop joins
    // the two by filename.
    std::vector<quorvel_demo::DemoTrack> seed;
    std::vector<std::string> written;
    if (!quorvel_demo::read_seed(QUORVEL_SEED_FEATURES_PATH, seed, error) ||
        !quorvel_demo::make_demo_tracks(QUORVEL_SEED_FEATURES_PATH, folder.path(), written, error))
        return false;
    for (const quorvel_demo::DemoTrack& demo : seed) {
        MixTrack t;
        if (!kelvo_tools::decode_to_engine_format((fs::path(folder.path()) / demo.filename).string(), t.stereo, error))
            return false;
        scale_to_peak(t.stereo, kDemoPeak);
        t.id = demo.filename;
        t.record = demo.record;
        t.features_text = demo.record.to_json().dump(-1);
        t.bpm = demo.record.grid().bpm;
        t.first_beat_s = demo.record.grid().first_beat_s;
        t.start_beat = demo.record.mix_in_beat;
        out.push_back(std::move(t));
    }
    return true;
}

std::vector<MixTrack> synthetic_tracks() {
    std::vector<MixTrack> tracks;
    unsigned seed = 1;
    // Seeds run from 1 in recipe order, so inserting a recipe changes the noise and bass tone of
    // those after it.
    for (const Recipe& r : kRecipes) tracks.push_back(synthetic_track(r, seed++));
    return tracks;
}

std::vector<MixTrack> queue_at_master_tempo(double bpm) {
    // The tempo is truncated in the name, so 120.2 and 120.8 share an id. The string must outlive
    // the recipe, which keeps only a pointer to it.
    const std::string id = "master_" + std::to_string(static_cast<int>(bpm)) + ".wav";
    const Recipe opening{id.c_str(), "Pell Marsh", bpm, 0.0,     60,  Knowledge::Measured,
                         "8A",       0.5,          5.0, "outro", 5.0, true};
    std::vector<MixTrack> tracks = {synthetic_track(opening, 7)};
    // Picks synth_100, synth_128 and synth_174 with the seeds they have in synthetic_tracks(), so
    // their audio is the same in both sets.
    for (size_t i : {0, 2, 4}) tracks.push_back(synthetic_track(kRecipes[i], static_cast<unsigned>(i + 1)));
    return tracks;
}

int add_track(KelvoPlayer* p, const MixTrack& t) {
    // The count is in frames, half the number of interleaved samples.
    return kelvo_add_track(p, t.id.c_str(), t.stereo.data(), static_cast<int>(t.stereo.size() / 2), 2,
                           t.features_text.c_str(), t.bpm, t.first_beat_s, t.start_beat);
}

}  // namespace kelvo_mix_material
