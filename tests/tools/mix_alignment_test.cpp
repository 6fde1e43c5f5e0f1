// Renders the seed's demonstration tracks through several transitions with
// each stretcher and listens to the result: every kick the mix plays has to
// start on the master beat grid, and an incoming track that enters off the
// beat has to be pulled back onto it. The transition logs only say where the
// corrector believed the beats landed; this checks where they are heard.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "audio_io.h"
#include "demo_tracks.h"
#include "kelvo/engine_rate.h"
#include "kick_onsets.h"
#include "mix/loop_render.h"
#include "mix/planner.h"

namespace {

namespace fs = std::filesystem;
using kelvo::kEngineRate;
using kelvo::StretcherKind;

constexpr double kHalfPi = 1.57079632679489661923;
constexpr int kTransitions = 4;
constexpr int kPreBeats = 6;
constexpr int kPostBeats = 6;
constexpr int kIntroBeats = 12;        // the loop render's lead-in of the first track
constexpr double kAudibleGain = 0.15;  // fade gain below which a kick is near-silent (about -16 dB)
constexpr double kOnGridMs = 5.0;
constexpr double kDetectedShare = 0.9;

enum class Role { Outgoing, Incoming };

// One kick the mix should play on output beat `beat` of the master grid.
struct ExpectedKick {
    int beat;
    size_t track;
    Role role;
    int piece;    // transition index; -1 in the intro
    int b_beat;   // incoming only: beat of the incoming track in its piece, 0 at the window start
    double gain;  // the equal-power fade at the kick
};

// Where the loop render puts every kick: the intro of the first track, then
// per piece `kPreBeats` + W beats of the outgoing track (faded out over the
// window) and W + `kPostBeats` beats of the incoming one (faded in), the
// pieces back to back.
std::vector<ExpectedKick> expected_kicks(int window) {
    std::vector<ExpectedKick> kicks;
    for (int b = 0; b < kIntroBeats; ++b) kicks.push_back({b, 0, Role::Outgoing, -1, -1, 1.0});
    const int piece_beats = kPreBeats + window + kPostBeats;
    for (int i = 0; i < kTransitions; ++i) {
        const int base = kIntroBeats + i * piece_beats;
        const size_t outgoing = static_cast<size_t>(i % 2);
        for (int j = 0; j < kPreBeats + window; ++j) {
            const double x = j < kPreBeats ? 0.0 : static_cast<double>(j - kPreBeats) / window;
            kicks.push_back({base + j, outgoing, Role::Outgoing, i, -1, std::cos(x * kHalfPi)});
        }
        for (int k = 0; k < window + kPostBeats; ++k) {
            const double x = std::min(static_cast<double>(k) / window, 1.0);
            kicks.push_back({base + kPreBeats + k, 1 - outgoing, Role::Incoming, i, k, std::sin(x * kHalfPi)});
        }
    }
    return kicks;
}

struct HeardKick {
    ExpectedKick kick;
    double offset_frames;  // from its grid beat; negative = early
};

// A mix heard one track at a time. Each track's stretch and beat corrector
// see only that track's audio, so the mix is exactly the sum of renders in
// which all other tracks are silent (checked before the kicks are judged);
// apart, an incoming kick cannot hide behind the outgoing one in the window.
struct SoloMix {
    std::vector<std::vector<float>> band;    // per track: kick band of the render with only it audible
    std::vector<kelvo::TransitionLog> logs;  // each from the render where its incoming track is audible
};

std::string kind_name(StretcherKind kind) { return kind == StretcherKind::RubberBand ? "RubberBand" : "PhaseVocoder"; }

double median(const std::vector<double>& values) {
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double worst(const std::vector<double>& v) {
    double w = 0.0;
    for (double x : v)
        if (std::fabs(x) > std::fabs(w)) w = x;
    return w;
}

class MixAlignment : public ::testing::TestWithParam<StretcherKind> {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "quorvel_alignment_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            setup_error_ = "cannot create a temporary folder";
            return;
        }
        std::vector<quorvel_demo::DemoTrack> seed;
        std::vector<std::string> written;
        if (quorvel_demo::read_seed(QUORVEL_SEED_FEATURES_PATH, seed, setup_error_) &&
            quorvel_demo::make_demo_tracks(QUORVEL_SEED_FEATURES_PATH, pattern, written, setup_error_))
            load_tracks(seed, written);
        std::error_code ec;
        fs::remove_all(pattern, ec);  // the decoded audio is all the tests need
    }

    static void load_tracks(const std::vector<quorvel_demo::DemoTrack>& seed, const std::vector<std::string>& files) {
        for (size_t i = 0; i < seed.size(); ++i) {
            const kelvo::TrackFeatures& r = seed[i].record;
            kelvo::Track t;
            if (!kelvo_tools::decode_to_engine_format(files[i], t.samples, setup_error_)) return;
            t.id = seed[i].filename;
            t.bpm = r.grid().bpm;
            t.first_beat_s = r.grid().first_beat_s;
            tracks_.push_back(std::move(t));
            start_beats_.push_back(r.mix_in_beat);
        }
        if (seed.size() >= 2)
            spec_ = kelvo::plan_transition(seed[0].record, seed[1].record, kelvo::TransitionType::Structure,
                                           kelvo::PlannerSettings{});
    }

    void SetUp() override {
        ASSERT_TRUE(setup_error_.empty()) << setup_error_;
        ASSERT_EQ(tracks_.size(), 2u) << "the kick layout alternates between exactly two tracks";
        // The layout assumes a synchronised blend's fades and piece length.
        ASSERT_EQ(spec_.type, kelvo::TransitionType::Beatmatched) << spec_.reason;
        ASSERT_TRUE(spec_.beat_sync);
    }

    static double master_fpb() { return 60.0 / tracks_[0].bpm * kEngineRate; }

    static std::vector<float> render(const std::vector<kelvo::Track>& tracks, StretcherKind kind, double phase,
                                     kelvo::RenderResult& result) {
        std::vector<float> out;
        result = kelvo::render_loop_with_spec(out, tracks, start_beats_, kTransitions, kPreBeats, kPostBeats, spec_,
                                              phase, kind);
        return out;
    }

    static std::vector<kelvo::Track> with_only(size_t audible) {
        std::vector<kelvo::Track> tracks = tracks_;
        for (size_t t = 0; t < tracks.size(); ++t)
            if (t != audible) std::fill(tracks[t].samples.begin(), tracks[t].samples.end(), 0.0f);
        return tracks;
    }

    static const SoloMix& solo_mix(StretcherKind kind, double phase) {
        static std::map<std::pair<StretcherKind, double>, SoloMix> cache;
        const auto key = std::make_pair(kind, phase);
        auto found = cache.find(key);
        if (found != cache.end()) return found->second;
        SoloMix mix;
        std::vector<kelvo::RenderResult> results(tracks_.size());
        for (size_t t = 0; t < tracks_.size(); ++t)
            mix.band.push_back(kelvo_test::kick_band(render(with_only(t), kind, phase, results[t])));
        for (int i = 0; i < kTransitions; ++i)
            mix.logs.push_back(
                results[static_cast<size_t>(i + 1) % tracks_.size()].transitions[static_cast<size_t>(i)]);
        return cache.emplace(key, std::move(mix)).first->second;
    }

    // The clear kicks found at `kicks`, each heard in its track's solo render.
    static std::vector<HeardKick> heard(const SoloMix& mix, const std::vector<ExpectedKick>& kicks) {
        std::vector<HeardKick> found;
        const double fpb = master_fpb();
        for (const ExpectedKick& k : kicks) {
            const auto offset = kelvo_test::kick_onset_offset(mix.band[k.track], k.beat * fpb, fpb / 4.0);
            if (offset) found.push_back({k, *offset});
        }
        return found;
    }

    // What the solo renders stand for: the mix itself, heard in its kick band.
    static void expect_sum_of_solos(const SoloMix& solo, StretcherKind kind, double phase) {
        kelvo::RenderResult result;
        const std::vector<float> band = kelvo_test::kick_band(render(tracks_, kind, phase, result));
        ASSERT_EQ(band.size(), solo.band[0].size());
        ASSERT_EQ(band.size(), solo.band[1].size());
        float peak = 0.0f;
        float difference = 0.0f;
        for (size_t f = 0; f < band.size(); ++f) {
            peak = std::max(peak, std::fabs(band[f]));
            difference = std::max(difference, std::fabs(band[f] - solo.band[0][f] - solo.band[1][f]));
        }
        ASSERT_GT(peak, 0.1f);
        ASSERT_LT(difference, 1e-5f * peak) << "the mix is not the sum of its tracks' solo renders";
    }

    static std::string setup_error_;
    static std::vector<kelvo::Track> tracks_;
    static std::vector<int> start_beats_;
    static kelvo::TransitionSpec spec_;
};

std::string MixAlignment::setup_error_;
std::vector<kelvo::Track> MixAlignment::tracks_;
std::vector<int> MixAlignment::start_beats_;
kelvo::TransitionSpec MixAlignment::spec_;

TEST_P(MixAlignment, EveryKickOfBothTracksStartsOnTheMasterGrid) {
    const SoloMix& mix = solo_mix(GetParam(), 0.0);
    const int window = spec_.window_beats;
    const int mix_beats = kIntroBeats + kTransitions * (kPreBeats + window + kPostBeats);
    ASSERT_EQ(mix.band[0].size(), static_cast<size_t>(std::llround(mix_beats * master_fpb())))
        << "the pieces are not laid out as the kick layout assumes";
    ASSERT_NO_FATAL_FAILURE(expect_sum_of_solos(mix, GetParam(), 0.0));
    const std::vector<ExpectedKick> expected = expected_kicks(window);
    std::vector<ExpectedKick> audible;
    for (const ExpectedKick& k : expected)
        if (k.gain >= kAudibleGain) audible.push_back(k);
    const auto found = heard(mix, audible);

    const double ms_per_frame = 1000.0 / kEngineRate;
    for (const Role role : {Role::Outgoing, Role::Incoming}) {
        const char* name = role == Role::Outgoing ? "outgoing" : "incoming";
        std::vector<double> offsets_ms;
        for (const HeardKick& h : found) {
            if (h.kick.role != role) continue;
            offsets_ms.push_back(h.offset_frames * ms_per_frame);
            EXPECT_LE(std::fabs(offsets_ms.back()), kOnGridMs)
                << name << " kick on output beat " << h.kick.beat << " (transition " << h.kick.piece << ")";
        }
        const auto expected_count =
            std::count_if(audible.begin(), audible.end(), [&](const ExpectedKick& k) { return k.role == role; });
        EXPECT_GE(static_cast<double>(offsets_ms.size()), kDetectedShare * static_cast<double>(expected_count))
            << name << ": too few clear kicks heard";

        std::vector<double> magnitudes;
        for (double x : offsets_ms) magnitudes.push_back(std::fabs(x));
        char line[200];
        std::snprintf(line, sizeof line,
                      "%s %s kicks at phase 0: %zu of %ld heard, max |offset| %.2f ms, median %.2f ms",
                      kind_name(GetParam()).c_str(), name, offsets_ms.size(), static_cast<long>(expected_count),
                      worst(magnitudes), median(offsets_ms));
        std::cout << line << "\n";
        RecordProperty(std::string(name) + "_kicks", line);
    }
}

// The incoming kicks heard on beat `b_beat` of the incoming track, in beats
// off the grid, one per transition where a clear kick was found.
std::vector<double> incoming_offsets(const std::vector<HeardKick>& heard, int b_beat, double fpb) {
    std::vector<double> offsets;
    for (const HeardKick& h : heard)
        if (h.kick.role == Role::Incoming && h.kick.b_beat == b_beat) offsets.push_back(h.offset_frames / fpb);
    return offsets;
}

// A table cell: "-" where nothing was heard or logged.
std::string cell(const std::vector<double>& values, double (*summary)(const std::vector<double>&)) {
    if (values.empty()) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%+.4f", summary(values));
    return text;
}

std::vector<double> logged_errors(const std::vector<kelvo::TransitionLog>& logs, int b_beat) {
    std::vector<double> logged;
    for (const kelvo::TransitionLog& log : logs)
        for (const kelvo::BeatError& e : log.beat_errors)
            if (e.beat == b_beat) logged.push_back(e.error_beats);
    return logged;
}

// How fast the corrector converges, as heard: per beat of the incoming
// track, the worst and the median offset over all transitions, next to what
// the corrector logged for that beat.
void print_convergence(StretcherKind kind, double phase, int window, const std::vector<HeardKick>& heard,
                       const std::vector<kelvo::TransitionLog>& logs, double fpb) {
    std::ostringstream table;
    char line[200];
    std::snprintf(line, sizeof line, "%s, incoming shifted by %.2f beat: kick offsets in beats (negative = early)\n",
                  kind_name(kind).c_str(), phase);
    table << line << "  beat  zone    heard  worst    median   logged\n";
    for (int k = 0; k < window + kPostBeats; ++k) {
        const std::vector<double> offsets = incoming_offsets(heard, k, fpb);
        std::snprintf(line, sizeof line, "  %4d  %-6s  %d/%d    %-7s  %-7s  %s\n", k, k < window ? "window" : "after",
                      static_cast<int>(offsets.size()), kTransitions, cell(offsets, worst).c_str(),
                      cell(offsets, median).c_str(), cell(logged_errors(logs, k), median).c_str());
        table << line;
    }
    std::cout << table.str();
}

struct ShiftCase {
    double phase_beats;
    bool jumps;  // beyond the corrector's nudge range: its first measured beat jumps
};

TEST_P(MixAlignment, CorrectorPullsAShiftedIncomingTrackOntoTheGrid) {
    constexpr double kNudgeRange = 0.07;  // beats; the corrector jumps beyond it
    constexpr int kFirstMeasured = 1;
    const ShiftCase cases[] = {{0.05, false}, {0.25, true}};
    const double fpb = master_fpb();
    const int window = spec_.window_beats;
    std::vector<ExpectedKick> incoming;
    for (const ExpectedKick& k : expected_kicks(window))
        if (k.role == Role::Incoming) incoming.push_back(k);

    for (const ShiftCase& c : cases) {
        SCOPED_TRACE("phase " + std::to_string(c.phase_beats));
        const SoloMix& mix = solo_mix(GetParam(), c.phase_beats);
        const std::vector<HeardKick> found = heard(mix, incoming);
        print_convergence(GetParam(), c.phase_beats, window, found, mix.logs, fpb);

        for (const kelvo::TransitionLog& log : mix.logs) {
            ASSERT_FALSE(log.beat_errors.empty());
            EXPECT_EQ(log.beat_errors.front().beat, kFirstMeasured);
            EXPECT_EQ(log.beat_errors.front().jumped, c.jumps) << "transition " << log.index;
            EXPECT_EQ(log.jump_corrections, c.jumps ? 1 : 0) << "transition " << log.index;
        }

        // Once the first measurement has acted, the window's beats are heard
        // inside the nudge range.
        size_t later_heard = 0;
        for (int k = kFirstMeasured + 1; k < window; ++k) {
            for (const double offset : incoming_offsets(found, k, fpb)) {
                ++later_heard;
                EXPECT_LE(std::fabs(offset), kNudgeRange) << "incoming beat " << k;
            }
        }
        EXPECT_GE(static_cast<double>(later_heard), kDetectedShare * kTransitions * (window - kFirstMeasured - 1));

        if (!c.jumps) {
            // A nudge only changes the rate, so the first measured beat is
            // heard about where the shift put it, and the window ends closer
            // to the grid.
            const std::vector<double> first = incoming_offsets(found, kFirstMeasured, fpb);
            const std::vector<double> last = incoming_offsets(found, window - 1, fpb);
            ASSERT_FALSE(first.empty());
            ASSERT_FALSE(last.empty());
            EXPECT_NEAR(median(first), -c.phase_beats, 0.01);
            EXPECT_LT(std::fabs(worst(last)), 0.5 * std::fabs(median(first)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stretchers, MixAlignment,
                         ::testing::Values(StretcherKind::PhaseVocoder, StretcherKind::RubberBand),
                         [](const ::testing::TestParamInfo<StretcherKind>& info) { return kind_name(info.param); });

}  // namespace
