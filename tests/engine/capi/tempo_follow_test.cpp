// The tempo following the music, judged by the clicks heard: each track's
// middle at its own tempo, glides without a lurch, folded octaves, and
// requests during a glide landing on a beat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "click_mix.h"

namespace {

using namespace kelvo_capi_test;

using Adds = std::vector<std::function<int(KelvoPlayer*)>>;

struct Heard {
    std::vector<float> mix;
    std::vector<std::pair<size_t, StateRecord>> states;  // at the frame heard last, after every pull
};

// Plays `adds` to the end in device-sized pulls, reading the state record of
// the frame heard after each. `during` may act between pulls.
Heard play(const Adds& adds, bool tempo_follows,
           const std::function<void(KelvoPlayer*, size_t heard)>& during = nullptr) {
    Handle p = queued(adds, false);
    EXPECT_EQ(kelvo_set_transition_preference(p.get(), "beatmatched", 6, 6), 1);
    EXPECT_EQ(kelvo_set_tempo_follow(p.get(), tempo_follows ? 1 : 0), 1);
    EXPECT_EQ(kelvo_start(p.get()), 0);
    Heard heard;
    for (;;) {
        const std::vector<float> block = pull_frames(p.get(), 4410, 4410);
        if (block.empty()) break;
        heard.mix.insert(heard.mix.end(), block.begin(), block.end());
        const size_t at = heard.mix.size() / 2;
        heard.states.emplace_back(at, state_at(p.get(), at));
        if (during) during(p.get(), at);
    }
    return heard;
}

// Tracks t0, t1, ... of clicks at `bpms`, each `phases` of its own beat late
// (none when not given), mixing out on their beat `mix_out`.
Adds click_tracks(const std::vector<double>& bpms, int beats, int mix_out, const std::vector<double>& phases = {}) {
    Adds adds;
    for (size_t i = 0; i < bpms.size(); ++i) {
        const double bpm = bpms[i];
        const double phase = i < phases.size() ? phases[i] : 0.0;
        adds.push_back([bpm, beats, mix_out, i, phase](KelvoPlayer* p) {
            const std::string id = "t" + std::to_string(i);
            const std::string record = measured_record(id, mix_out, static_cast<int>(std::lround(bpm)));
            return add_phased(p, id.c_str(), beats, phase, record.c_str(), 0, bpm);
        });
    }
    return adds;
}

// The frames during which the state record names `id` as heard.
std::pair<size_t, size_t> span_of(const Heard& heard, const std::string& id) {
    size_t first = SIZE_MAX;
    size_t last = 0;
    for (const auto& [frame, state] : heard.states) {
        if (state.current != id) continue;
        first = std::min(first, frame);
        last = std::max(last, frame);
    }
    return {first, last};
}

// A stretched click's first sound is smeared a few milliseconds either way;
// its body, far above the silence between clicks, places the beat steadily.
std::vector<size_t> beats_heard(const std::vector<float>& mix) { return kelvo_test::onsets(mix, 0.3f, 3000); }

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The tempo the clicks between two frames beat at.
double heard_bpm(const std::vector<float>& mix, size_t from, size_t to) {
    const std::vector<size_t> onsets = beats_heard(mix);
    std::vector<double> gaps;
    for (size_t i = 1; i < onsets.size(); ++i)
        if (onsets[i - 1] >= from && onsets[i] < to) gaps.push_back(static_cast<double>(onsets[i] - onsets[i - 1]));
    const double gap = median(gaps);
    return gap > 0.0 ? 60.0 * KELVO_SAMPLE_RATE / gap : 0.0;
}

// The middle third of the time a track is the one heard.
std::pair<size_t, size_t> middle_of(const Heard& heard, const std::string& id) {
    const auto [first, last] = span_of(heard, id);
    if (first >= last) return {0, 0};
    const size_t third = (last - first) / 3;
    return {first + third, last - third};
}

// The tempo the state record reports over a stretch of heard frames.
std::vector<double> reported_bpms(const Heard& heard, size_t from, size_t to) {
    std::vector<double> bpms;
    for (const auto& [frame, state] : heard.states)
        if (frame >= from && frame < to) bpms.push_back(state.master_bpm);
    return bpms;
}

// The mix of the issue: no pair lies close enough to beat-match, so each
// incoming track plays at its own tempo from its entry.
const std::vector<double> kIssueTempi = {120.0, 141.0, 100.0, 174.0, 124.0};

TEST(TempoFollow, EachClickTrackIsHeardAtItsOwnTempoInItsMiddle) {
    const Heard heard = play(click_tracks(kIssueTempi, 96, 80), true);
    for (size_t i = 0; i < kIssueTempi.size(); ++i) {
        const std::string id = "t" + std::to_string(i);
        const auto [from, to] = middle_of(heard, id);
        ASSERT_LT(from, to) << id << " never heard";
        const double bpm = heard_bpm(heard.mix, from, to);
        std::printf("  %s: own %.1f bpm, heard %.2f bpm in its middle (%+.2f %%)\n", id.c_str(), kIssueTempi[i], bpm,
                    100.0 * (bpm / kIssueTempi[i] - 1.0));
        EXPECT_NEAR(bpm / kIssueTempi[i], 1.0, 0.02) << id;
        for (double reported : reported_bpms(heard, from, to)) EXPECT_NEAR(reported, kIssueTempi[i], 0.01) << id;
    }
}

// Switched off, the first track's tempo holds for the whole mix, as it
// always did; the switch is refused once the mix has begun.
TEST(TempoFollow, SwitchedOffEveryTrackIsHeardAtTheFirstTracksTempo) {
    const Heard heard = play(click_tracks(kIssueTempi, 96, 80), false);
    for (size_t i = 0; i < kIssueTempi.size(); ++i) {
        const std::string id = "t" + std::to_string(i);
        const auto [from, to] = middle_of(heard, id);
        ASSERT_LT(from, to) << id << " never heard";
        EXPECT_NEAR(heard_bpm(heard.mix, from, to) / 120.0, 1.0, 0.02) << id;
        for (double reported : reported_bpms(heard, from, to)) EXPECT_DOUBLE_EQ(reported, 120.0) << id;
    }
    Handle p = queued(click_tracks({120.0, 124.0}, 40, 30));
    EXPECT_EQ(kelvo_set_tempo_follow(p.get(), 0), -1);
    EXPECT_EQ(kelvo_set_tempo_follow(nullptr, 1), -1);
}

// The tolerance of the beat-alignment tests: a beat heard within 5 ms.
constexpr double kOnGridFrames = 0.005 * KELVO_SAMPLE_RATE;

// Beat-matched pairs a tenth apart: the tempo glides up into t1 and down
// into t2, beat by beat, never more than about 1 % at once, and the state
// record moves with it.
TEST(TempoFollow, AGlideEasesIntoTheIncomingTempoWithoutAStep) {
    const std::vector<double> tempi = {120.0, 131.0, 120.0};
    const Heard heard = play(click_tracks(tempi, 80, 56), true);
    for (size_t i = 1; i < tempi.size(); ++i) {
        const std::string id = "t" + std::to_string(i);
        const auto [from, to] = middle_of(heard, id);
        ASSERT_LT(from, to) << id << " never heard";
        EXPECT_NEAR(heard_bpm(heard.mix, from, to) / tempi[i], 1.0, 0.02) << id;
    }
    // Every click of the mix, the windows' ones doubled up on the beat.
    const std::vector<size_t> onsets = beats_heard(heard.mix);
    ASSERT_GT(onsets.size(), 150u);
    double worst = 0.0;
    for (size_t i = 2; i < onsets.size(); ++i) {
        const double before = static_cast<double>(onsets[i - 1] - onsets[i - 2]);
        const double after = static_cast<double>(onsets[i] - onsets[i - 1]);
        worst = std::max(worst, std::fabs(after / before - 1.0));
    }
    std::printf("  largest change between neighbouring beats: %.2f %%\n", 100.0 * worst);
    // A glide's own step is under 1 %; a click placed a frame or two off
    // either way adds a little.
    EXPECT_LE(worst, 0.015);
    // The record's tempo: from 120 to 131 and back, through values between.
    const auto [b_from, b_to] = span_of(heard, "t1");
    const std::vector<double> up = reported_bpms(heard, b_from, b_to);
    ASSERT_GT(up.size(), 10u);
    EXPECT_NEAR(up.front(), 120.0, 1.5);
    EXPECT_NEAR(up.back(), 131.0, 0.01);
    int between = 0;
    for (size_t i = 1; i < up.size(); ++i) {
        EXPECT_GE(up[i], up[i - 1]);
        EXPECT_LE(up[i] / up[i - 1], 1.0101);
        between += up[i] > 120.5 && up[i] < 130.5 ? 1 : 0;
    }
    EXPECT_GT(between, 5);
}

// A 144 under a 70 is mixed at 140, two of its beats to each of the 70's,
// and then plays at 144, not stretched to half speed; a 72 after it is mixed
// at half the tempo and plays at 72.
TEST(TempoFollow, ATrackNearTwiceOrHalfTheTempoIsMixedFolded) {
    const double a_fpb = 60.0 / 70.0 * KELVO_SAMPLE_RATE;  // 37800 frames
    const Heard heard = play(click_tracks({70.0, 144.0, 72.0}, 120, 40, {0.0, 0.3, 0.0}), true);
    const std::vector<double> own = {70.0, 144.0, 72.0};
    for (size_t i = 1; i < own.size(); ++i) {
        const std::string id = "t" + std::to_string(i);
        const auto [from, to] = middle_of(heard, id);
        ASSERT_LT(from, to) << id << " never heard";
        const double bpm = heard_bpm(heard.mix, from, to);
        std::printf("  %s: own %.1f bpm, heard %.2f bpm\n", id.c_str(), own[i], bpm);
        EXPECT_NEAR(bpm / own[i], 1.0, 0.02) << id;
    }
    // Until the window ends t0 is heard, unstretched, on its own grid; t1's
    // clicks in the window fall 0.3 of its folded beat after t0's beats.
    const size_t window_end = span_of(heard, "t0").second;
    int t1_clicks = 0;
    double worst = 0.0;
    for (size_t f : beats_heard(heard.mix)) {
        if (f >= window_end) break;
        const double into = std::fmod(static_cast<double>(f), a_fpb);
        const double off = std::min(
            {std::fabs(into), std::fabs(into - a_fpb), std::fabs(into - 0.15 * a_fpb), std::fabs(into - 0.65 * a_fpb)});
        EXPECT_LE(off, kOnGridFrames) << f << " lies " << into << " frames into t0's beat";
        worst = std::max(worst, off);
        t1_clicks += std::fabs(into) > 100.0 && std::fabs(into - a_fpb) > 100.0 ? 1 : 0;
    }
    // The first of the twelve are faded in below the level measured.
    EXPECT_GE(t1_clicks, 8);
    std::printf("  window: %d clicks of t1, the farthest %.2f ms off its place\n", t1_clicks,
                1000.0 * worst / KELVO_SAMPLE_RATE);
}

// Mix-now and skip during a glide act on a beat of the gliding track: the
// next track's clicks, half a beat late, fall half-way between its beats.
TEST(TempoFollow, RequestsDuringAGlideLandOnABeat) {
    struct Case {
        const char* name;
        int (*request)(KelvoPlayer*, double);
    };
    const Case cases[] = {{"mix now", kelvo_request_early_transition_at}, {"skip", kelvo_skip_to_next_at}};
    for (const Case& c : cases) {
        size_t requested_at = 0;
        double bpm_then = 0.0;
        const Heard heard =
            play(click_tracks({120.0, 131.0, 126.0}, 120, 56, {0.0, 0.0, 0.5}), true, [&](KelvoPlayer* p, size_t at) {
                if (requested_at > 0) return;
                const StateRecord s = state_at(p, at);
                if (s.current != "t1" || s.master_bpm < 122.0) return;
                bpm_then = s.master_bpm;
                requested_at = at;
                EXPECT_EQ(c.request(p, static_cast<double>(at)), 1) << c.name;
            });
        ASSERT_GT(requested_at, 0u) << c.name;
        EXPECT_LT(bpm_then, 130.5) << c.name << ": the glide was over";
        // The window begins on a beat of t1 at or after the request, and t2
        // enters there: once loud enough to be measured, its clicks fall
        // half-way between t1's.
        const std::vector<size_t> onsets = beats_heard(heard.mix);
        const double beat = 60.0 * KELVO_SAMPLE_RATE / bpm_then;
        int halfway = 0;
        double worst = 0.0;
        size_t first_t1_beat = SIZE_MAX;
        for (size_t k = 1; k + 1 < onsets.size() && onsets[k] < requested_at + 12 * beat; ++k) {
            if (onsets[k - 1] + kOnGridFrames < requested_at) continue;
            const double before = static_cast<double>(onsets[k] - onsets[k - 1]);
            const double after = static_cast<double>(onsets[k + 1] - onsets[k]);
            if (before < 0.25 * beat || after < 0.25 * beat || before + after > 1.25 * beat) continue;
            first_t1_beat = std::min(first_t1_beat, onsets[k - 1]);
            EXPECT_NEAR(before, after, 2.0 * kOnGridFrames) << c.name << ": t2's click at " << onsets[k];
            worst = std::max(worst, std::fabs(before - after) / 2.0);
            ++halfway;
        }
        EXPECT_GE(halfway, 4) << c.name;
        std::printf("  %s at %.2f bpm: %d clicks of t2 half-way between t1's, the farthest %.2f ms off\n", c.name,
                    bpm_then, halfway, 1000.0 * worst / KELVO_SAMPLE_RATE);
        EXPECT_GE(first_t1_beat + kOnGridFrames, requested_at) << c.name;
    }
}

}  // namespace
