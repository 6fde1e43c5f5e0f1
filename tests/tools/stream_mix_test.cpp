// kelvo_stream_mix on two short synthetic tracks at different tempi, analysed
// by kelvo_analyse as the benchmark does: the mix must be written whole, and
// its log must date the one transition inside the mix, name its kind and
// hear the second track only from then on, at the first track's tempo when
// the tempo is fixed, gliding to its own when it follows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "audio_io.h"
#include "kelvo/engine_rate.h"
#include "kelvo/json.h"
#include "support/temp_folder.h"

namespace {

constexpr double kSeconds = 45.0;
constexpr double kTwoPi = 6.28318530717958647692;

// A kick on every beat, an off-beat hat and a bass note per bar: enough for
// the analyser to find a grid.
std::vector<float> groove(double bpm, unsigned seed) {
    const size_t frames = static_cast<size_t>(kSeconds * kelvo::kEngineRate);
    const double fpb = 60.0 * kelvo::kEngineRate / bpm;
    std::vector<float> out(2 * frames);
    std::minstd_rand noise(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (size_t i = 0; i < frames; ++i) {
        const double beat_pos = std::fmod(static_cast<double>(i), fpb) / kelvo::kEngineRate;
        const double off_pos = std::fmod(static_cast<double>(i) + fpb / 2, fpb) / kelvo::kEngineRate;
        const int bar = static_cast<int>(static_cast<double>(i) / (4 * fpb));
        double s = 0.8 * std::exp(-beat_pos * 25.0) * std::sin(kTwoPi * 55.0 * beat_pos);
        s += 0.15 * std::exp(-off_pos * 60.0) * uniform(noise);
        s += 0.12 * std::sin(kTwoPi * (bar % 2 == 0 ? 82.4 : 98.0) * static_cast<double>(i) / kelvo::kEngineRate);
        out[2 * i] = out[2 * i + 1] = static_cast<float>(s);
    }
    return out;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

const kelvo::Json& member(const kelvo::Json& j, const char* key) {
    static const kelvo::Json none;
    const kelvo::Json* v = j.find(key);
    return v != nullptr ? *v : none;
}

// The grooves at 120 and 126 bpm analysed into `records`, and mixed by the
// tool with `options` into `mix` and its `log`.
void analyse_and_mix(const std::string& dir, const std::string& options, std::string& records, std::string& mix,
                     std::string& log) {
    const std::string a = dir + "/a.wav", b = dir + "/b.wav";
    const std::string recs = dir + "/records.json", wav = dir + "/mix.wav", json = dir + "/mix.json";
    records = recs;
    mix = wav;
    log = json;
    std::string error;
    ASSERT_TRUE(kelvo_tools::write_wav(a, groove(120.0, 1), error)) << error;
    ASSERT_TRUE(kelvo_tools::write_wav(b, groove(126.0, 2), error)) << error;
    ASSERT_EQ(std::system((std::string(KELVO_ANALYSE) + " " + quoted(a) + " " + quoted(b) + " > " + quoted(recs) +
                           " 2>/dev/null")
                              .c_str()),
              0);
    const std::string command = std::string(KELVO_STREAM_MIX) + " --features " + quoted(recs) + " " + options +
                                " --wav " + quoted(wav) + " --log " + quoted(json) + " " + quoted(a) + " " + quoted(b) +
                                " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

class StreamMixTool : public ::testing::TestWithParam<const char*> {};

TEST_P(StreamMixTool, WritesTheWholeMixAndDatesItsTransition) {
    kelvo_test::TempFolder dir("stream_mix_test");
    ASSERT_FALSE(dir.path().empty());
    std::string records, mix, log, error;
    analyse_and_mix(dir.path(), std::string("--tempo fixed --stretcher ") + GetParam(), records, mix, log);
    if (HasFatalFailure()) return;

    std::vector<float> heard;
    ASSERT_TRUE(kelvo_tools::decode_to_engine_format(mix, heard, error)) << error;
    const double frames = static_cast<double>(heard.size() / 2);
    kelvo::Json j;
    ASSERT_TRUE(kelvo::json_parse(read_text(log), j, error)) << error;
    EXPECT_EQ(member(j, "frames").number, frames);
    EXPECT_EQ(member(j, "stretcher").str, GetParam());
    // Both tracks are heard, overlapping in the transition: more than the
    // longer one, less than both end to end.
    EXPECT_GT(frames, kSeconds * kelvo::kEngineRate * 1.2);
    EXPECT_LT(frames, kSeconds * kelvo::kEngineRate * 2.0);

    const kelvo::Json& transitions = member(j, "transitions");
    ASSERT_EQ(transitions.items.size(), 1u) << log;
    const kelvo::Json& t = transitions.items[0];
    EXPECT_EQ(member(t, "from").str, "a.wav");
    EXPECT_EQ(member(t, "to").str, "b.wav");
    EXPECT_FALSE(member(t, "kind").str.empty());
    // The window opens on the first track's mix-out beat; it plays from its
    // mix-in beat at its own tempo, the master's, so that beat is heard
    // (out - in) beats into the mix. The tool dates it to the start of the
    // first block of 1024 frames by which it has begun.
    kelvo::Json recs;
    ASSERT_TRUE(kelvo::json_parse(read_text(records), recs, error)) << error;
    ASSERT_EQ(recs.items.size(), 2u);
    const kelvo::Json& ra = recs.items[0];
    const double fpb = 60.0 * kelvo::kEngineRate / member(ra, "bpm").number;
    const double window_at = (member(ra, "mix_out_beat").number - member(ra, "mix_in_beat").number) * fpb;
    const double begun = member(t, "frame").number;
    EXPECT_GE(begun, window_at - 1.0);
    EXPECT_LT(begun, window_at + 1024.0 + 1.0);

    const kelvo::Json& segments = member(j, "segments");
    ASSERT_FALSE(segments.items.empty());
    EXPECT_EQ(member(segments.items.front(), "current").str, "a.wav");
    EXPECT_EQ(member(segments.items.front(), "frame").number, 0.0);
    bool b_heard = false;
    for (const kelvo::Json& s : segments.items) {
        EXPECT_NEAR(member(s, "master_bpm").number, 120.0, 1.0);
        if (member(s, "current").str == "b.wav") {
            b_heard = true;
            EXPECT_GE(member(s, "frame").number, begun);
        }
    }
    EXPECT_TRUE(b_heard);
}

INSTANTIATE_TEST_SUITE_P(Stretchers, StreamMixTool, ::testing::Values("pv", "rb"));

// By default the log follows the tempo heard: the first track's until the
// window, then beat by beat, never more than about 1 % at once, to the
// second track's own.
TEST(StreamMixTool, LogsTheTempoAsItGlides) {
    kelvo_test::TempFolder dir("stream_mix_test");
    ASSERT_FALSE(dir.path().empty());
    std::string records, mix, log, error;
    analyse_and_mix(dir.path(), "--stretcher pv", records, mix, log);
    if (HasFatalFailure()) return;
    kelvo::Json j, recs;
    ASSERT_TRUE(kelvo::json_parse(read_text(log), j, error)) << error;
    ASSERT_TRUE(kelvo::json_parse(read_text(records), recs, error)) << error;
    ASSERT_EQ(recs.items.size(), 2u);
    EXPECT_EQ(member(j, "tempo").str, "follow");
    const double own_a = member(recs.items[0], "bpm").number;
    const double own_b = member(recs.items[1], "bpm").number;
    ASSERT_GT(std::fabs(own_b / own_a - 1.0), 0.03) << "the analyser tells the grooves apart";

    const std::vector<kelvo::Json>& segments = member(j, "segments").items;
    ASSERT_GT(segments.size(), 3u);
    EXPECT_NEAR(member(segments.front(), "master_bpm").number, own_a, 0.01);
    EXPECT_NEAR(member(segments.back(), "master_bpm").number, own_b, 0.01);
    int between = 0;
    for (size_t i = 1; i < segments.size(); ++i) {
        const double before = member(segments[i - 1], "master_bpm").number;
        const double now = member(segments[i], "master_bpm").number;
        EXPECT_LE(std::fabs(now / before - 1.0), 0.0101) << "at frame " << member(segments[i], "frame").number;
        between += std::fabs(now - own_a) > 0.05 && std::fabs(now - own_b) > 0.05 ? 1 : 0;
    }
    EXPECT_GE(between, 2) << "the tempo passes through values between";
}

}  // namespace
