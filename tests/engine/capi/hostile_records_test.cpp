// Hostile tempos, calibrations and beat numbers through the C interface, as
// a library file, a seed or a sync peer could hand them over: every mix must
// still play out, either faded (the grid is not trusted) or beat-matched,
// and take no longer than its two tracks.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "click_mix.h"
#include "kelvo/engine_rate.h"
#include "kelvo/kelvo.h"
#include "state_record.h"

namespace {

using kelvo_capi_test::clicks;
using kelvo_capi_test::frames_of;
using kelvo_capi_test::Handle;
using kelvo_capi_test::new_player;
using kelvo_capi_test::pull_frames;
using kelvo_capi_test::state_of;
using kelvo_capi_test::StateRecord;

constexpr int kTrackBeats = 20;  // ten seconds of clicks at 120 bpm
constexpr double kInf = std::numeric_limits<double>::infinity();

// What one case changes; everything else is a measured 120 bpm pair that
// beat-matches.
struct HostileCase {
    const char* name;
    double bpm_a = 120.0;  // tempo argument of the outgoing track
    double bpm_b = 120.0;  // and of the incoming one
    const char* record_bpm_a = "120";
    const char* bpm_scale_a = "1";
    const char* mix_out_a = "12";
    const char* mix_in_b = "0";
    int start_beat_b = 0;
    bool fades = false;  // true: the grid must not be trusted
};

std::string record(const char* path, const char* bpm, const char* bpm_scale, const char* mix_in, const char* mix_out) {
    return std::string("{\"path\": \"") + path + "\", \"has_bpm\": true, \"bpm\": " + bpm +
           ", \"analyser_version\": 2, \"camelot\": \"8A\", \"energy\": 5, \"mix_in_beat\": " + mix_in +
           ", \"mix_out_beat\": " + mix_out + ", \"calibration\": {\"bpm_scale\": " + bpm_scale + "}}";
}

HostileCase tempo_argument(const char* name, double bpm) {
    HostileCase c{name};
    c.bpm_a = bpm;
    c.fades = true;
    return c;
}

HostileCase incoming_tempo_argument(const char* name, double bpm) {
    HostileCase c{name};
    c.bpm_b = bpm;
    c.fades = true;
    return c;
}

HostileCase record_tempo(const char* name, const char* bpm) {
    HostileCase c{name};
    c.record_bpm_a = bpm;
    c.fades = true;
    return c;
}

HostileCase record_scale(const char* name, const char* scale) {
    HostileCase c{name};
    c.bpm_scale_a = scale;
    c.fades = true;
    return c;
}

HostileCase beats(const char* name, const char* mix_out_a, const char* mix_in_b, int start_beat_b) {
    HostileCase c{name};
    c.mix_out_a = mix_out_a;
    c.mix_in_b = mix_in_b;
    c.start_beat_b = start_beat_b;
    return c;
}

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

const HostileCase kCases[] = {
    HostileCase{"plain"},
    tempo_argument("argument_0_001_bpm", 0.001),
    tempo_argument("argument_0_01_bpm", 0.01),
    tempo_argument("argument_0_5_bpm", 0.5),
    tempo_argument("argument_1e6_bpm", 1e6),
    tempo_argument("argument_1e300_bpm", 1e300),
    tempo_argument("argument_NaN_bpm", std::nan("")),
    tempo_argument("argument_inf_bpm", kInf),
    tempo_argument("argument_minus_inf_bpm", -kInf),
    incoming_tempo_argument("incoming_argument_0_001_bpm", 0.001),
    incoming_tempo_argument("incoming_argument_1e6_bpm", 1e6),
    incoming_tempo_argument("incoming_argument_NaN_bpm", std::nan("")),
    record_tempo("record_0_001_bpm", "0.001"),
    record_tempo("record_0_01_bpm", "0.01"),
    record_tempo("record_0_5_bpm", "0.5"),
    record_tempo("record_1e6_bpm", "1e6"),
    record_tempo("record_1e300_bpm", "1e300"),
    record_scale("record_scale_1e_minus_300", "1e-300"),
    record_scale("record_scale_1e300", "1e300"),
    beats("beats_minus_1000", "-1000", "-1000", -1000),
    beats("beats_INT_MIN", "-2147483648", "-2147483648", INT_MIN),
    beats("beats_INT_MAX", "2147483647", "2147483647", INT_MAX),
    beats("beats_past_the_end", "1000", "1000", 1000),
    beats("beats_far_below_INT_MIN", "-1e300", "-1e300", INT_MIN + 1),
};

// The longest run of frames with nothing audible on either channel.
double longest_silence_s(const std::vector<float>& stereo) {
    size_t run = 0, longest = 0;
    for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
        run = std::fabs(stereo[i]) < 1e-4f && std::fabs(stereo[i + 1]) < 1e-4f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest) / kelvo::kEngineRate;
}

class HostileRecords : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileRecords, TheMixPlaysOutFadedOrMatchedWithinItsTracksLength) {
    const HostileCase& c = GetParam();
    Handle p = new_player();
    const std::vector<float> audio = clicks(kTrackBeats);
    const std::string a = record("a", c.record_bpm_a, c.bpm_scale_a, "0", c.mix_out_a);
    const std::string b = record("b", "120", "1", c.mix_in_b, "0");
    ASSERT_EQ(kelvo_add_track(p.get(), "a", audio.data(), frames_of(audio), 2, a.c_str(), c.bpm_a, 0.0, 0), 0);
    ASSERT_EQ(kelvo_add_track(p.get(), "b", audio.data(), frames_of(audio), 2, b.c_str(), c.bpm_b, 0.0, c.start_beat_b),
              1);
    const int queue[] = {0, 1};
    ASSERT_EQ(kelvo_set_queue(p.get(), queue, 2), 0);
    ASSERT_EQ(kelvo_start(p.get()), 0);

    // A minute of audio bounds the pulls: two ten-second tracks never need it.
    const std::vector<float> mix = pull_frames(p.get(), static_cast<size_t>(60 * kelvo::kEngineRate), 4096);
    const double seconds = static_cast<double>(mix.size() / 2) / kelvo::kEngineRate;
    const double both_tracks_s = 2.0 * static_cast<double>(frames_of(audio)) / kelvo::kEngineRate;

    EXPECT_EQ(kelvo_finished(p.get()), 1) << "still playing after " << seconds << " s";
    EXPECT_LE(seconds, both_tracks_s) << "longer than both tracks back to back";
    EXPECT_GE(seconds, 5.0) << "the outgoing track was cut short";
    EXPECT_TRUE(std::all_of(mix.begin(), mix.end(), [](float x) { return std::isfinite(x); }));
    EXPECT_LE(longest_silence_s(mix), 1.5) << "the mix fell silent";

    const StateRecord s = state_of(p.get());
    EXPECT_EQ(s.transitions_rendered, 1);
    EXPECT_EQ(s.current, "b");
    EXPECT_TRUE(std::isfinite(s.master_bpm) && s.master_bpm >= 20 && s.master_bpm <= 400) << s.master_bpm;
    if (c.fades)
        EXPECT_EQ(s.last_transition, "purefade");
    else
        EXPECT_NE(s.last_transition, "purefade");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// Exits 0 when a mono track too large for a 1 GiB address space is refused
// with -1 and the player takes tracks afterwards as before.
[[noreturn]] void add_track_beyond_the_address_space() {
    KelvoPlayer* p = kelvo_create(0);
    const struct rlimit limit = {size_t{1} << 30, size_t{1} << 30};
    if (p == nullptr || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
    const float sample = 0.5f;
    // Mono is doubled into a fresh stereo buffer, which is allocated before
    // any sample is read: the call fails on the allocation alone.
    if (kelvo_add_track(p, "huge", &sample, INT_MAX, 1, nullptr, 120.0, 0.0, 0) != -1) std::_Exit(3);
    if (kelvo_add_track(p, "small", &sample, 1, 1, nullptr, 120.0, 0.0, 0) != 0) std::_Exit(4);
    kelvo_destroy(p);
    std::_Exit(0);
}

TEST(CInterfaceFailures, AnAllocationThatFailsAnswersMinusOneInsteadOfUnwinding) {
    if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reports a failed allocation instead of throwing";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(add_track_beyond_the_address_space(), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileRecords, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

}  // namespace
