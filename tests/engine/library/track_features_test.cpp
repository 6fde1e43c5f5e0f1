/*
 * Checks how a TrackFeatures record is written as JSON, read back, and asked for derived values
 * such as its calibrated grid. In most cases a JSON text goes through the parse helper into
 * from_json, and the resulting fields or the compact dump of to_json are compared. from_json
 * writes into a record the caller already holds, so several cases fill it beforehand to tell a
 * kept value from a reset one. The other cases set fields directly and call grid, the segment
 * lookups or measured.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kelvo/engine_rate.h"
#include "kelvo/json.h"
#include "kelvo/track_features.h"

using kelvo::Json;
using kelvo::Segment;
using kelvo::TrackFeatures;

namespace {

// A failed parse is reported with EXPECT because gtest's ASSERT macros return without a value, and
// this helper has to return one. The test goes on with whatever v holds.
Json parse(const std::string& text) {
    Json v;
    std::string error;
    EXPECT_TRUE(kelvo::json_parse(text, v, error)) << error;
    return v;
}

TEST(TrackFeaturesJson, DefaultRecordIsWrittenInItsFixedForm) {
    // Pins key order, the spelling of numbers, and start values that are not zero: -99 for
    // loudness_db, 1 for bpm_scale. true_peak_db and mix_loudness_db are missing because an empty
    // optional is left out.
    EXPECT_EQ(TrackFeatures().to_json().dump(-1),
              "{\"path\":\"\",\"title\":\"\",\"artist\":\"\",\"duration_s\":0,\"has_bpm\":false,\"bpm\":0,"
              "\"bpm_confidence\":0,\"first_beat_s\":0,\"camelot\":\"\",\"key_confidence\":0,\"energy\":0,"
              "\"loudness_db\":-99,\"segments\":[],\"mix_in_beat\":0,\"mix_out_beat\":0,\"low_in\":0,\"low_out\":0,"
              "\"analyser_version\":0,\"calibration\":{\"manual\":false,\"first_beat_offset_s\":0,\"bpm_scale\":1,"
              "\"nudge_ms\":0,\"downbeat_beat\":0},\"source\":\"local\"}");
}

TEST(TrackFeaturesJson, FullRecordRoundTrips) {
    TrackFeatures f;
    f.path = "music/a \"b\".flac";
    f.title = "T";
    f.artist = "A";
    f.duration_s = 182.857;
    f.has_bpm = true;
    f.bpm = 126.0;
    f.bpm_confidence = 0.9;
    f.first_beat_s = 0.467;
    f.camelot = "6A";
    f.key_confidence = 1.0;
    f.energy = 8.7;
    f.loudness_db = -9.0;
    f.segments = {Segment{"intro", 0, 8, 3.4}, Segment{"chorus", 8, 88, 9.4}};
    f.mix_in_beat = 88;
    f.mix_out_beat = 376;
    f.low_in = 0.02;
    f.analyser_version = 2;
    // In order: manual, first_beat_offset_s, bpm_scale, nudge_ms, downbeat_beat. The scale of 0.5
    // turns 126 bpm into 63, inside the bounds from_json applies to the calibrated tempo; outside
    // them has_bpm would read as false and the two dumps would differ.
    f.calibration = {true, 0.01, 0.5, -3.0, 4};
    f.source = "cloud";

    const std::string text = f.to_json().dump(2);
    EXPECT_NE(text.find("\"bpm\": 126,"), std::string::npos);
    EXPECT_NE(text.find("\"first_beat_s\": 0.467000,"), std::string::npos);

    TrackFeatures back;
    ASSERT_TRUE(TrackFeatures::from_json(parse(text), back));
    EXPECT_EQ(back.to_json().dump(-1), f.to_json().dump(-1));
    ASSERT_EQ(back.segments.size(), 2u);
    EXPECT_EQ(back.segments[1].kind, "chorus");
    EXPECT_TRUE(back.calibration.manual);
    EXPECT_EQ(back.calibration.downbeat_beat, 4);
}

// Records written before the true peak and the mix passage's loudness were
// measured have neither: they read as unknown, and are written back without.
TEST(TrackFeaturesJson, MeasuredLevelsAreReadWhereARecordHasThem) {
    struct Case {
        const char* key;
        std::optional<double> TrackFeatures::*field;
        const char* value;  // nullptr: the member is absent
        bool known;
        double expected;
    };
    // Besides absence, a value of another kind (string, null, array) and a number as far out as
    // 1e300 read as unknown, without the record being rejected. A peak above zero, 3.25, is a
    // proper value.
    const Case cases[] = {
        {"true_peak_db", &TrackFeatures::true_peak_db, nullptr, false, 0.0},
        {"true_peak_db", &TrackFeatures::true_peak_db, "-0.9", true, -0.9},
        {"true_peak_db", &TrackFeatures::true_peak_db, "3.25", true, 3.25},
        {"true_peak_db", &TrackFeatures::true_peak_db, "\"-1\"", false, 0.0},
        {"true_peak_db", &TrackFeatures::true_peak_db, "1e300", false, 0.0},
        {"true_peak_db", &TrackFeatures::true_peak_db, "null", false, 0.0},
        {"mix_loudness_db", &TrackFeatures::mix_loudness_db, nullptr, false, 0.0},
        {"mix_loudness_db", &TrackFeatures::mix_loudness_db, "-11.5", true, -11.5},
        {"mix_loudness_db", &TrackFeatures::mix_loudness_db, "-1e300", false, 0.0},
        {"mix_loudness_db", &TrackFeatures::mix_loudness_db, "[]", false, 0.0},
    };
    for (const Case& c : cases) {
        const std::string member = c.value ? std::string(",\"") + c.key + "\":" + c.value : "";
        SCOPED_TRACE(c.key + member);
        TrackFeatures f;
        ASSERT_TRUE(TrackFeatures::from_json(parse("{\"path\":\"p\"" + member + "}"), f));
        ASSERT_EQ((f.*c.field).has_value(), c.known);
        const std::string written = f.to_json().dump(-1);
        if (!c.known) {
            EXPECT_EQ(written.find(c.key), std::string::npos);
            continue;
        }
        EXPECT_EQ(*(f.*c.field), c.expected);
        TrackFeatures back;
        ASSERT_TRUE(TrackFeatures::from_json(parse(written), back));
        EXPECT_EQ(back.*c.field, f.*c.field) << written;
    }
}

TEST(TrackFeaturesJson, OnlyPathGivesTheDefaultRecordAndNoPathIsRejected) {
    TrackFeatures f;
    EXPECT_TRUE(TrackFeatures::from_json(parse("{\"path\":\"x.mp3\"}"), f));
    TrackFeatures expected;
    expected.path = "x.mp3";
    EXPECT_EQ(f.to_json().dump(-1), expected.to_json().dump(-1));

    TrackFeatures g;
    // A false result does not mean an untouched record: the path is missing, yet the title has
    // been stored. A caller that needs its old values has to read into a separate record.
    EXPECT_FALSE(TrackFeatures::from_json(parse("{\"title\":\"t\"}"), g));
    EXPECT_EQ(g.title, "t") << "fields read before the verdict stay";

    TrackFeatures h;
    h.title = "keep";
    for (const char* text : {"[]", "null", "\"path\"", "3"}) {
        EXPECT_FALSE(TrackFeatures::from_json(parse(text), h)) << text;
        EXPECT_EQ(h.title, "keep") << text;
    }
}

TEST(TrackFeaturesJson, AbsentAndMistypedKeysKeepValuesButSegmentsAreAlwaysReplaced) {
    TrackFeatures f;
    f.title = "old";
    f.bpm = 120.0;
    f.segments = {Segment{"intro", 0, 8, 1.0}};
    // Both members are present but of the wrong kind. They are treated like absent ones, so bpm
    // stays 120 and the 1 in has_bpm is not taken for true.
    ASSERT_TRUE(TrackFeatures::from_json(parse("{\"path\":\"p\",\"bpm\":\"126\",\"has_bpm\":1}"), f));
    EXPECT_EQ(f.title, "old");
    EXPECT_EQ(f.bpm, 120.0);
    EXPECT_FALSE(f.has_bpm);
    // Emptied although the text has no segments key, so a record read over an older one does not
    // keep the older structure.
    EXPECT_TRUE(f.segments.empty());

    f.segments = {Segment{"intro", 0, 8, 1.0}};
    ASSERT_TRUE(TrackFeatures::from_json(parse("{\"path\":\"p\",\"segments\":{}}"), f));
    EXPECT_TRUE(f.segments.empty());
}

TEST(TrackFeaturesJson, IntegersAreTruncatedTowardZeroAndSaturate) {
    struct Case {
        const char* value;
        int expected;
    };
    // Converting a double outside the int range is undefined in C++, so 1e300 has to be clamped
    // rather than cast. -3.7 giving -3 tells truncation from rounding down. The smallest int is
    // spelled as a difference because 2147483648, before its minus sign, does not fit a 32-bit
    // int.
    for (const Case& c : {Case{"88.9", 88}, Case{"-3.7", -3}, Case{"1e300", 2147483647},
                          Case{"-1e300", -2147483647 - 1}, Case{"2147483647", 2147483647}}) {
        TrackFeatures f;
        ASSERT_TRUE(
            TrackFeatures::from_json(parse(std::string("{\"path\":\"p\",\"mix_in_beat\":") + c.value + "}"), f));
        EXPECT_EQ(f.mix_in_beat, c.expected) << c.value;
    }
}

TEST(TrackFeaturesJson, SegmentElementsOfAnyShapeBecomeSegments) {
    TrackFeatures f;
    ASSERT_TRUE(TrackFeatures::from_json(
        parse("{\"path\":\"p\",\"segments\":[{\"kind\":\"verse\",\"start_beat\":8.9,\"end_beat\":88,\"energy\":7.5},"
              "{\"kind\":3,\"start_beat\":\"1\",\"energy\":null},5,[]]}"),
        f));
    // An element that is no segment object still takes its place in the list, so four elements
    // give four segments and positions match the input.
    ASSERT_EQ(f.segments.size(), 4u);
    EXPECT_EQ(f.segments[0].kind, "verse");
    EXPECT_EQ(f.segments[0].start_beat, 8);
    EXPECT_EQ(f.segments[0].end_beat, 88);
    EXPECT_EQ(f.segments[0].energy, 7.5);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(f.segments[i].kind, "") << i;
        EXPECT_EQ(f.segments[i].start_beat, 0) << i;
        EXPECT_EQ(f.segments[i].energy, 0.0) << i;
    }
}

TEST(TrackFeaturesJson, CalibrationMembersOfTheWrongKindResetToNeutral) {
    TrackFeatures f;
    f.calibration = {true, 0.5, 0.5, 7.0, 3};
    // Inside a calibration object a member of the wrong kind goes to its neutral value and an
    // absent one is kept; at the top level a mistyped bpm is kept too. bpm_scale multiplies the
    // tempo, so its neutral is 1.
    ASSERT_TRUE(TrackFeatures::from_json(parse("{\"path\":\"p\",\"calibration\":{\"bpm_scale\":\"x\"}}"), f));
    EXPECT_EQ(f.calibration.bpm_scale, 1.0);
    EXPECT_TRUE(f.calibration.manual);
    EXPECT_EQ(f.calibration.first_beat_offset_s, 0.5);
    EXPECT_EQ(f.calibration.nudge_ms, 7.0);
    EXPECT_EQ(f.calibration.downbeat_beat, 3);

    // Runs on what the first call left (true, 0.5, 7 and 3), so each zero or false below proves a
    // reset.
    ASSERT_TRUE(TrackFeatures::from_json(
        parse("{\"path\":\"p\",\"calibration\":{\"manual\":1,\"first_beat_offset_s\":true,\"nudge_ms\":[],"
              "\"downbeat_beat\":\"2\"}}"),
        f));
    EXPECT_FALSE(f.calibration.manual);
    EXPECT_EQ(f.calibration.first_beat_offset_s, 0.0);
    EXPECT_EQ(f.calibration.nudge_ms, 0.0);
    EXPECT_EQ(f.calibration.downbeat_beat, 0);

    f.calibration = {true, 0.5, 0.5, 7.0, 3};
    ASSERT_TRUE(TrackFeatures::from_json(parse("{\"path\":\"p\",\"calibration\":[1]}"), f));
    EXPECT_EQ(f.calibration.bpm_scale, 0.5) << "a calibration that is not an object is ignored";
}

TEST(TrackFeaturesJson, SeedElementExtraKeysAreDropped) {
    TrackFeatures f;
    ASSERT_TRUE(TrackFeatures::from_json(
        parse("{\"path\":\"demo.flac\",\"bpm\":126,\"filename\":\"demo.flac\",\"seed\":true}"), f));
    const std::string text = f.to_json().dump(-1);
    EXPECT_EQ(text.find("filename"), std::string::npos);
    EXPECT_EQ(text.find("seed"), std::string::npos);
    EXPECT_EQ(f.bpm, 126.0);
}

TEST(TrackFeatures, CalibratedGrid) {
    TrackFeatures f;
    f.bpm = 128.0;
    f.first_beat_s = 0.2;
    f.calibration.bpm_scale = 0.5;
    f.calibration.first_beat_offset_s = 0.05;
    f.calibration.nudge_ms = -10.0;
    // Set to show that the downbeat does not shift the first beat: three beats at 64 bpm would add
    // 2.8125 s.
    f.calibration.downbeat_beat = 3;
    const kelvo::BeatGrid g = f.grid();
    EXPECT_DOUBLE_EQ(g.bpm, 64.0);
    // 0.2 s + 0.05 s of offset - 10 ms of nudge = 0.24 s.
    EXPECT_DOUBLE_EQ(g.first_beat_s, 0.24);
    EXPECT_EQ(g.sample_rate, kelvo::kEngineRate);
}

TEST(TrackFeatures, SegmentLookups) {
    TrackFeatures f;
    f.segments = {Segment{"intro", 0, 8, 3.0}, Segment{"verse", 8, 88, 7.0}, Segment{"verse", 88, 90, 1.0}};
    // A segment includes its start beat and excludes its end: beat 8 belongs to the verse, and
    // beat 90 lies past the last one.
    ASSERT_NE(f.segment_at_beat(8), nullptr);
    EXPECT_EQ(f.segment_at_beat(8)->kind, "verse");
    EXPECT_EQ(f.segment_at_beat(0)->kind, "intro");
    EXPECT_EQ(f.segment_at_beat(-1), nullptr);
    EXPECT_EQ(f.segment_at_beat(90), nullptr);
    // The two verses have energies 7 and 1, and the answer is 7, not a mean or a sum. -1 means
    // that no segment has this kind, which keeps it distinct from an energy of 0.
    EXPECT_EQ(f.segment_energy("verse"), 7.0);
    EXPECT_EQ(f.segment_energy("bridge"), -1.0);
    EXPECT_EQ(f.segment_energy("Verse"), -1.0);
}

TEST(TrackFeatures, MeasuredNeedsVersionTwoAndATempo) {
    struct Case {
        int version;
        bool has_bpm;
        bool measured;
    };
    for (const Case& c : {Case{2, true, true}, Case{3, true, true}, Case{1, true, false}, Case{2, false, false}}) {
        TrackFeatures f;
        f.analyser_version = c.version;
        f.has_bpm = c.has_bpm;
        EXPECT_EQ(f.measured(), c.measured) << c.version << " " << c.has_bpm;
    }
}

// A record read from anywhere carries its tempo only when the calibrated grid
// is one the engine can play; otherwise it reads as one without a tempo, and
// its numbers stay as they were.
TEST(TrackFeaturesJson, GridsOutsideTheAnalysisBoundsReadAsUnmeasured) {
    struct Case {
        const char* members;
        bool measured;
    };
    // The bounds hold for bpm times bpm_scale and include both ends, 20 and 400: 126 * 3.5 = 441
    // is refused, 63 * 2 = 126 passes. The first beat is bounded as well: an offset of 61 s or a
    // nudge of -1e9 ms, a million seconds early, fails, while -0.2 s passes.
    for (const Case& c :
         {Case{"\"bpm\":126", true}, Case{"\"bpm\":0.001", false}, Case{"\"bpm\":0.5", false},
          Case{"\"bpm\":1e6", false}, Case{"\"bpm\":1e300", false}, Case{"\"bpm\":-126", false},
          Case{"\"bpm\":20", true}, Case{"\"bpm\":400", true}, Case{"\"bpm\":400.5", false},
          Case{"\"bpm\":126,\"calibration\":{\"bpm_scale\":1e-300}", false},
          Case{"\"bpm\":126,\"calibration\":{\"bpm_scale\":1e300}", false},
          Case{"\"bpm\":126,\"calibration\":{\"bpm_scale\":3.5}", false},
          Case{"\"bpm\":63,\"calibration\":{\"bpm_scale\":2}", true},
          Case{"\"bpm\":126,\"calibration\":{\"first_beat_offset_s\":61}", false},
          Case{"\"bpm\":126,\"calibration\":{\"nudge_ms\":-1e9}", false},
          Case{"\"bpm\":126,\"first_beat_s\":1e300", false}, Case{"\"bpm\":126,\"first_beat_s\":-0.2", true}}) {
        // has_bpm and version 2 are given each time, so a false measured() can come from the grid
        // check alone.
        const std::string text =
            std::string("{\"path\":\"p\",\"has_bpm\":true,\"analyser_version\":2,") + c.members + "}";
        TrackFeatures f;
        ASSERT_TRUE(TrackFeatures::from_json(parse(text), f)) << text;
        EXPECT_EQ(f.measured(), c.measured) << text;
        EXPECT_EQ(f.bpm, parse(text).find("bpm")->number) << "the tempo itself is kept: " << text;
    }
}

}  // namespace
