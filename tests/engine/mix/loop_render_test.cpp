/*
 * Checks the JSON report of a render and the loop renderer that produces its data. The report
 * tests build RenderResult and TransitionLog by hand and compare the text, or read it back with
 * json_parse. The render tests run render_loop on synthetic click tracks; out holds interleaved
 * stereo, so half its size is the frame count, and the clicks found in it are held against the
 * expected beat grid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/synthetic_tracks.h"
#include "kelvo/engine_rate.h"
#include "kelvo/json.h"
#include "mix/loop_render.h"

using kelvo::kEngineRate;
using kelvo::RenderResult;
using kelvo::StretcherKind;
using kelvo::Track;
using kelvo::TransitionLog;

namespace {

TEST(RenderReport, MatchesTheFixedLayoutByteForByte) {
    RenderResult r;
    TransitionLog log;
    log.index = 0;
    log.from = "a";
    log.to = "b";
    log.mode = "beatmatched";
    log.type = "beatmatched";
    log.window_beats = 6;
    log.rate_center = 1.04;
    log.rate_final = 1.0367;
    log.max_abs_error_beats = 0.25;
    log.jump_corrections = 1;
    log.beat_errors = {{1, -0.25, 1.04, true}, {2, -0.01, 1.0367, false}};
    r.transitions.push_back(log);
    // Mode, duration and disturbance come from the arguments; r.duration_sec is not set here. The
    // two numbers get three decimals, so 61.2244 becomes 61.224, whereas the fractional numbers of
    // a transition get six.
    EXPECT_EQ(
        kelvo::render_result_to_json(r, "beatmatched", 61.2244, 0.25),
        "{\n"
        "  \"mode\": \"beatmatched\",\n"
        "  \"duration_sec\": 61.224,\n"
        "  \"disturb_beats\": 0.250,\n"
        "  \"transitions\": [\n"
        "    {\"index\": 0, \"from\": \"a\", \"to\": \"b\", \"mode\": \"beatmatched\", \"type\": \"beatmatched\", "
        "\"window_beats\": 6, \"rate_center\": 1.040000, \"rate_final\": 1.036700, \"max_abs_error_beats\": "
        "0.250000, \"jump_corrections\": 1, \"fallback\": false, \"beat_errors\": [{\"beat\": 1, "
        "\"error_beats\": -0.250000, \"rate\": 1.040000, \"jumped\": true}, {\"beat\": 2, \"error_beats\": "
        "-0.010000, \"rate\": 1.036700, \"jumped\": false}]}\n"
        "  ],\n"
        "  \"skipped\": []\n"
        "}\n");
}

TEST(RenderReport, EmptyFallbackEscapingAndLongIds) {
    RenderResult empty;
    // With no transitions the brackets still stand on separate lines, while an empty skipped list
    // stays on one.
    EXPECT_EQ(kelvo::render_result_to_json(empty, "purefade", 0, 0),
              "{\n  \"mode\": \"purefade\",\n  \"duration_sec\": 0.000,\n  \"disturb_beats\": 0.000,\n"
              "  \"transitions\": [\n  ],\n  \"skipped\": []\n}\n");

    RenderResult r;
    TransitionLog first, second;
    first.from = "say \"hi\"\\";
    first.to = "tab\there \xC3\xA9";
    first.mode = first.type = "purefade";
    first.fallback = true;
    second.index = 1;
    second.from = std::string(2000, 'x');  // longer than any fixed line buffer
    second.to = "b";
    r.transitions = {first, second};
    r.skipped = {"q\"", "plain"};
    const std::string text = kelvo::render_result_to_json(r, "m\"", 1, -0.05);
    EXPECT_NE(text.find("\"mode\": \"m\\\"\""), std::string::npos);
    EXPECT_NE(text.find("\"disturb_beats\": -0.050,"), std::string::npos);
    EXPECT_NE(text.find("\"from\": \"say \\\"hi\\\"\\\\\", \"to\": \"tab\\there \xC3\xA9\""), std::string::npos)
        << "quote, backslash and control characters are escaped, UTF-8 is copied";
    EXPECT_NE(text.find("\"fallback\": true, \"beat_errors\": []},\n    {\"index\": 1"), std::string::npos);
    EXPECT_NE(text.find("\"skipped\": [\"q\\\"\", \"plain\"]\n}\n"), std::string::npos);
    EXPECT_NE(text.find(std::string(2000, 'x') + "\""), std::string::npos) << "long ids are written whole";
}

TEST(RenderReport, IdsWithControlCharactersRoundTripThroughTheEnginesReader) {
    // This test leaves the spelling of an escape open and asks that the reader returns the same
    // bytes. The id with a nul needs an explicit length, since building a string from a bare char
    // pointer would stop at the nul.
    for (const std::string& id : {std::string("line\nbreak \"quoted\""), std::string("tab\tcr\rbs\bff\f"),
                                  std::string("\x01\x1f\x7f low bytes"), std::string("nul\0inside", 11),
                                  std::string("caf\xC3\xA9 \xF0\x9F\x98\x80")}) {
        RenderResult r;
        TransitionLog log;
        log.from = id;
        log.to = "b";
        r.transitions = {log};
        r.skipped = {id};
        kelvo::Json parsed;
        std::string error;
        ASSERT_TRUE(kelvo::json_parse(kelvo::render_result_to_json(r, "m", 1, 0), parsed, error)) << error;
        const kelvo::Json* transitions = parsed.find("transitions");
        ASSERT_TRUE(transitions != nullptr && transitions->items.size() == 1);
        const kelvo::Json* from = transitions->items[0].find("from");
        ASSERT_NE(from, nullptr);
        EXPECT_EQ(from->str, id);
        const kelvo::Json* skipped = parsed.find("skipped");
        ASSERT_TRUE(skipped != nullptr && skipped->items.size() == 1);
        EXPECT_EQ(skipped->items[0].str, id);
    }
}

TEST(RenderLoop, NoTracksLeavesEverythingEmpty) {
    // Two samples stand in out beforehand: with no tracks render_loop leaves its size alone, even
    // though three transitions are asked for.
    std::vector<float> out = {0.5f, 0.5f};
    const RenderResult r = kelvo::render_loop(out, {}, {}, 3, 6, 6, "beatmatched", 0, StretcherKind::PhaseVocoder);
    EXPECT_TRUE(r.transitions.empty());
    EXPECT_EQ(r.duration_sec, 0.0);
    EXPECT_EQ(out.size(), 2u);
}

TEST(RenderLoop, ZeroTransitionsIsTheIntroAlone) {
    const Track t = kelvo_test::click_track("t", 126, 0.467, 20);
    std::vector<float> out;
    const RenderResult r = kelvo::render_loop(out, {t}, {0}, 0, 6, 6, "beatmatched", 0, StretcherKind::PhaseVocoder);
    // Twelve beats at the track's own 126 bpm, about 5.714 s, rounded to the nearest frame.
    EXPECT_EQ(out.size() / 2, static_cast<size_t>(std::llround(12 * 60.0 / 126.0 * kEngineRate)));
    EXPECT_DOUBLE_EQ(r.duration_sec, static_cast<double>(out.size() / 2) / kEngineRate);
    const std::string report = kelvo::render_result_to_json(r, "beatmatched", r.duration_sec, 0);
    EXPECT_NE(report.find("\"transitions\": [\n  ],"), std::string::npos);
}

TEST(RenderLoop, TransitionsAlternateAndContinueWhereTheLastEnded) {
    const Track a = kelvo_test::click_track("a", 120, 0.1, 60);
    const Track b = kelvo_test::click_track("b", 124, 0.2, 60);
    std::vector<float> out;
    const RenderResult r =
        kelvo::render_loop(out, {a, b}, {4, 8}, 3, 6, 6, "beatmatched", 0, StretcherKind::PhaseVocoder);
    ASSERT_EQ(r.transitions.size(), 3u);
    // Two tracks serve three transitions, so the order wraps round: a, b, a, b.
    const char* from[] = {"a", "b", "a"};
    const char* to[] = {"b", "a", "b"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.transitions[i].index, i);
        EXPECT_EQ(r.transitions[i].from, from[i]);
        EXPECT_EQ(r.transitions[i].to, to[i]);
    }
    // The master tempo stays at a's 120 bpm. b, at 124, is slowed to 120/124, about 0.968, to fit
    // it; when a comes back in, it already has that tempo and its rate is 1.
    EXPECT_NEAR(r.transitions[0].rate_center, 120.0 / 124.0, 1e-12);
    EXPECT_NEAR(r.transitions[1].rate_center, 1.0, 1e-12);

    // Master grid at 120 bpm from frame 0: intro 12 beats, then three pieces
    // of pre 6 + window 6 + post 6 beats.
    const double fpb = 60.0 / 120.0 * kEngineRate;
    // 12 + 54 = 66 beats of half a second make 33 s; the two frames of slack allow for rounding.
    EXPECT_NEAR(static_cast<double>(out.size() / 2), (12 + 3 * 18) * fpb, 2.0);

    // Every click of the mix sits on the master grid: the second piece's
    // outgoing material is the first piece's incoming one, continued.
    // Stretching smears an onset by a few frames: 5 ms is the mix's own bound.
    const auto found = kelvo_test::onsets(out, 0.2f, 5000);
    // Without a floor the loop below would pass on an output with no clicks at all; 66 beats leave
    // room for some to go undetected.
    ASSERT_GT(found.size(), 40u);
    for (size_t i = 0; i < found.size(); ++i) {
        const double at = static_cast<double>(found[i]);
        // Measures the distance to the nearest beat, so a missing click goes unnoticed here but
        // one more than 5 ms off fails; a beat is 500 ms long.
        EXPECT_NEAR(at, std::round(at / fpb) * fpb, 0.005 * kEngineRate) << "onset " << i;
    }
}

}  // namespace
