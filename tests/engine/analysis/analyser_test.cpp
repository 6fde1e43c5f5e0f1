#include "kelvo/analyser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/loudness.h"
#include "engine/analysis/analysis_material.h"
#include "kelvo/library.h"
#include "library/analysis_bounds.h"
#include "support/temp_folder.h"

using kelvo::TrackFeatures;

namespace {

struct Analysis {
    bool ok = false;
    std::string error;
    TrackFeatures record;
};

Analysis analyse(const std::vector<float>& stereo, const kelvo::AnalysisControl& control = {}) {
    Analysis a;
    a.record.path = "material.wav";
    a.ok = kelvo::analyse_track(stereo.data(), stereo.size() / 2, a.record, a.error, control);
    return a;
}

// The largest distance between a click and the grid beat nearest to it.
double worst_click_error_s(const TrackFeatures& r, double bpm, double first_beat_s, double seconds) {
    const double grid_period = 60.0 / r.bpm;
    double worst = 0.0;
    for (double t = first_beat_s; t < seconds; t += 60.0 / bpm) {
        const double beat = std::round((t - r.first_beat_s) / grid_period);
        worst = std::max(worst, std::fabs(r.first_beat_s + beat * grid_period - t));
    }
    return worst;
}

// Mix points and sections a player can use: sections that tile the beats in
// the audio, boundaries on phrases, the way in before the way out.
void expect_usable_structure(const TrackFeatures& r) {
    const int beats = kelvo::whole_beats(static_cast<size_t>(r.duration_s * kelvo::kEngineRate), r.bpm, r.first_beat_s);
    ASSERT_FALSE(r.segments.empty());
    EXPECT_EQ(r.segments.front().start_beat, 0);
    EXPECT_EQ(r.segments.back().end_beat, beats);
    for (size_t i = 0; i < r.segments.size(); ++i) {
        EXPECT_LT(r.segments[i].start_beat, r.segments[i].end_beat);
        EXPECT_EQ(r.segments[i].start_beat % 8, 0) << "section " << i;
        if (i > 0) {
            EXPECT_EQ(r.segments[i].start_beat, r.segments[i - 1].end_beat);
        }
        EXPECT_GE(r.segments[i].energy, 0.0);
        EXPECT_LE(r.segments[i].energy, 10.0);
    }
    EXPECT_GE(r.mix_in_beat, 0);
    EXPECT_LT(r.mix_in_beat, r.mix_out_beat);
    EXPECT_LE(r.mix_out_beat, beats);
}

TEST(AnalyserGrid, ClickTracksGetTheirTempoAndAGridOnEveryClick) {
    struct Case {
        double bpm, first_beat_s, seconds;
    };
    for (const Case c : {Case{123.0, 0.31, 120.0}, Case{96.5, 1.05, 90.0}, Case{140.0, 0.0, 60.0}}) {
        SCOPED_TRACE(c.bpm);
        const Analysis a = analyse(kelvo_test::clicks(c.bpm, c.first_beat_s, c.seconds));
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_TRUE(a.record.measured());
        EXPECT_NEAR(a.record.bpm, c.bpm, 0.05);
        EXPECT_LT(worst_click_error_s(a.record, c.bpm, c.first_beat_s, c.seconds), 0.010);
        // Beat 0 is the first click, not a beat in the silence before it.
        EXPECT_NEAR(a.record.first_beat_s, c.first_beat_s, 0.010);
        EXPECT_GT(a.record.bpm_confidence, 0.9);
        expect_usable_structure(a.record);
    }
}

TEST(AnalyserGrid, ATrackTooShortForAPhraseIsOneSectionMixedEndToEnd) {
    const Analysis a = analyse(kelvo_test::clicks(120.0, 0.2, 3.8));  // 7 beats
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_TRUE(a.record.measured());
    EXPECT_NEAR(a.record.bpm, 120.0, 0.5);
    ASSERT_EQ(a.record.segments.size(), 1u);
    EXPECT_EQ(a.record.mix_in_beat, 0);
    EXPECT_EQ(a.record.mix_out_beat, a.record.segments.back().end_beat);
    expect_usable_structure(a.record);
}

// Grooves whose beat strength alone does not tell the tempo from its half
// or its double: a half-time groove (snare on beat 3, hats on every eighth)
// sounds like a pulse at twice its tempo, a backbeat or a breakbeat (snares
// on 2 and 4) like one at half; four on the floor and a bare pulse of hats
// must keep theirs. The tempo, not a relative, and a grid on every beat, not
// between them, is what a DJ mixes with.
TEST(AnalyserGrid, GroovesGetTheirTempoNotItsHalfOrDouble) {
    const std::initializer_list<double> eighths{0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5};
    struct Case {
        const char* name;
        kelvo_test::Groove groove;
        double bpm;
    };
    for (const Case& c : {Case{"half-time", {{0, 2.75}, {2}, eighths}, 76.0},
                          Case{"half-time, kick on 1 alone", {{0}, {2}, eighths}, 84.0},
                          Case{"half-time, soft kick on the and of 3", {{0}, {2}, eighths, {2.5}}, 75.0},
                          Case{"backbeat", {{0, 2, 2.5}, {1, 3}, eighths}, 152.0},
                          Case{"breakbeat", {{0, 1.5, 2.75}, {1, 3}, eighths}, 141.0},
                          Case{"four on the floor", {{0, 1, 2, 3}, {1, 3}, {0.5, 1.5, 2.5, 3.5}}, 156.0},
                          Case{"a hat alone on every beat", {{}, {}, {0, 1, 2, 3}}, 140.0}}) {
        SCOPED_TRACE(c.name);
        const double first_beat_s = 0.43, seconds = 40.0;
        const Analysis a = analyse(kelvo_test::drum_groove(c.groove, c.bpm, first_beat_s, seconds));
        ASSERT_TRUE(a.ok) << a.error;
        ASSERT_TRUE(a.record.measured());
        EXPECT_NEAR(a.record.bpm, c.bpm, 0.04 * c.bpm);
        EXPECT_LT(worst_click_error_s(a.record, c.bpm, first_beat_s, seconds), 0.010);
    }
}

TEST(AnalyserGrid, MaterialWithoutASteadyBeatStaysUnmeasured) {
    struct Case {
        const char* name;
        std::vector<float> audio;
    };
    for (const Case& c : {Case{"silence", kelvo_test::silence(30.0)}, Case{"noise", kelvo_test::white_noise(30.0)},
                          Case{"one click", kelvo_test::clicks(30.0, 1.0, 3.0)},
                          Case{"ten milliseconds", kelvo_test::clicks(120.0, 0.0, 0.01)}}) {
        SCOPED_TRACE(c.name);
        const Analysis a = analyse(c.audio);
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_FALSE(a.record.has_bpm);
        EXPECT_FALSE(a.record.measured());
        EXPECT_EQ(a.record.bpm, 0.0);
        EXPECT_EQ(a.record.first_beat_s, 0.0);
        EXPECT_TRUE(a.record.segments.empty());
        EXPECT_EQ(a.record.mix_out_beat, 0);
        EXPECT_EQ(a.record.analyser_version, kelvo::kAnalyserVersion);
    }
    EXPECT_EQ(analyse(kelvo_test::silence(5.0)).record.loudness_db, -99.0);
}

TEST(AnalyserKey, ChordProgressionsAreHeardInTheirKey) {
    struct Case {
        int tonic;
        bool minor;
        const char* camelot;
    };
    for (const Case c : {Case{0, false, "8B"}, Case{9, true, "8A"}, Case{6, false, "2B"}, Case{3, true, "2A"},
                         Case{2, false, "10B"}, Case{7, true, "6A"}}) {
        SCOPED_TRACE(c.camelot);
        const Analysis a = analyse(kelvo_test::chord_progression(c.tonic, c.minor, 120.0, 40.0));
        ASSERT_TRUE(a.ok) << a.error;
        EXPECT_EQ(a.record.camelot, c.camelot);
        EXPECT_GT(a.record.key_confidence, 0.3);
    }
}

TEST(AnalyserLoudness, LoudnessFollowsTheLevelAndEnergyRisesWithIt) {
    const std::vector<float> loud = kelvo_test::chord_progression(0, false, 124.0, 30.0);
    std::vector<float> quiet = loud;
    for (float& x : quiet) x *= 0.25f;  // -12.04 dB
    const Analysis a = analyse(loud);
    const Analysis b = analyse(quiet);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_NEAR(a.record.loudness_db - b.record.loudness_db, 12.04, 0.1);
    EXPECT_LT(a.record.loudness_db, 0.0);
    EXPECT_GT(a.record.energy, b.record.energy);
    EXPECT_GE(b.record.energy, 0.0);
    EXPECT_LE(a.record.energy, 10.0);
}

// A quarter of the sample rate sampled 45 degrees off its crests: every
// sample sits 3 dB under the wave's true peak, which is what the record
// keeps.
TEST(AnalyserLoudness, TruePeakIsThePeakBetweenSamples) {
    const size_t frames = static_cast<size_t>(10 * kelvo::kEngineRate);
    std::vector<float> v(frames * 2);
    for (size_t i = 0; i < frames; ++i)
        v[2 * i] = v[2 * i + 1] = static_cast<float>(0.5 * std::sin(M_PI / 2 * static_cast<double>(i) + M_PI / 4));
    const Analysis a = analyse(v);
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_TRUE(a.record.true_peak_db.has_value());
    EXPECT_NEAR(*a.record.true_peak_db, -6.02, 0.3) << "sample peak -9.03 dBFS";
    EXPECT_EQ(analyse(kelvo_test::silence(5.0)).record.true_peak_db, -99.0);
}

// A passage's body is the level of its louder half: quiet stretches and
// silence inside it (a breakdown, a gap, a fade) do not pull it down, while
// the plain mean the sections use falls with them.
TEST(AnalyserLoudness, APassagesBodyIsItsLouderHalf) {
    kelvo::LoudnessCurve curve;
    const auto power = [](double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); };
    // 0.1 s steps: 10 s at -12 LUFS, 10 s at -20, 10 s of silence, 10 s at
    // -12, 10 s alternating -10 and -30 each second.
    for (const double lufs : {-12.0, -20.0, -200.0, -12.0})
        for (int i = 0; i < 100; ++i) curve.momentary_power.push_back(lufs > -100.0 ? power(lufs) : 0.0);
    for (int i = 0; i < 100; ++i) curve.momentary_power.push_back(power(i / 10 % 2 == 0 ? -10.0 : -30.0));
    struct Case {
        const char* what;
        double from_s, to_s, expected;
    };
    const Case cases[] = {
        {"a steady passage", 1.0, 9.0, -12.0},
        {"much of it quieter", 1.0, 17.0, -12.0},
        {"across the silence", 1.0, 39.0, -12.0},
        {"the quiet part alone", 11.0, 19.0, -20.0},
        {"loud and quiet seconds in turn", 40.0, 49.0, -10.0},
        {"silence alone", 21.0, 29.0, kelvo::kSilentLoudnessDb},
        {"an empty passage", 5.0, 5.0, kelvo::kSilentLoudnessDb},
    };
    for (const Case& c : cases) EXPECT_NEAR(curve.body_lufs_between(c.from_s, c.to_s), c.expected, 0.01) << c.what;
    EXPECT_LT(curve.lufs_between(1.0, 19.0), -14.0) << "the sections' mean";
}

TEST(AnalyserInput, BadAudioIsRefusedAndTheRecordKept) {
    std::vector<float> with_nan = kelvo_test::clicks(120.0, 0.0, 5.0);
    with_nan[1001] = std::numeric_limits<float>::quiet_NaN();
    TrackFeatures record;
    record.path = "kept.flac";
    record.bpm = 77.0;
    const std::string before = record.to_json().dump(0);
    std::string error;
    EXPECT_FALSE(kelvo::analyse_track(nullptr, 100, record, error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(kelvo::analyse_track(with_nan.data(), 0, record, error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(kelvo::analyse_track(with_nan.data(), with_nan.size() / 2, record, error));
    EXPECT_NE(error.find("finite"), std::string::npos) << error;
    EXPECT_EQ(record.to_json().dump(0), before);
}

TEST(AnalyserControl, ProgressRisesToOneAndCancellingLeavesTheRecordAlone) {
    const std::vector<float> audio = kelvo_test::clicks(128.0, 0.1, 20.0);
    std::vector<double> reported;
    kelvo::AnalysisControl control;
    control.progress = [&](double p) { reported.push_back(p); };
    ASSERT_TRUE(analyse(audio, control).ok);
    ASSERT_GE(reported.size(), 3u);
    for (size_t i = 1; i < reported.size(); ++i) EXPECT_GE(reported[i], reported[i - 1]);
    EXPECT_EQ(reported.back(), 1.0);

    std::atomic<bool> cancel{false};
    control.cancel = &cancel;
    control.progress = [&](double p) { cancel = p > 0.3; };
    TrackFeatures record;
    record.path = "kept.flac";
    std::string error;
    EXPECT_FALSE(kelvo::analyse_track(audio.data(), audio.size() / 2, record, error, control));
    EXPECT_EQ(error, "analysis cancelled");
    EXPECT_EQ(record.analyser_version, 0);
    EXPECT_FALSE(record.has_bpm);
}

TEST(AnalyserRecord, AnAnalysedRecordRoundTripsThroughTheLibraryFile) {
    Analysis a = analyse(kelvo_test::chord_progression(7, true, 126.0, 60.0));
    ASSERT_TRUE(a.ok) << a.error;
    a.record.title = "Progression";
    a.record.calibration.nudge_ms = 3.0;  // the analyser keeps what the user set
    kelvo_test::TempFolder folder;
    const std::string file = folder.path() + "/library.json";
    kelvo::LocalLibrary saved;
    saved.add_or_update(a.record);
    ASSERT_TRUE(saved.save(file));
    kelvo::LocalLibrary loaded;
    std::string error;
    ASSERT_TRUE(loaded.load(file, error)) << error;
    ASSERT_NE(loaded.find("material.wav"), nullptr);
    const TrackFeatures& back = *loaded.find("material.wav");
    EXPECT_TRUE(back.measured());
    EXPECT_EQ(back.analyser_version, kelvo::kAnalyserVersion);
    EXPECT_EQ(back.calibration.nudge_ms, 3.0);
    EXPECT_EQ(back.to_json().dump(2), a.record.to_json().dump(2));
}

}  // namespace
