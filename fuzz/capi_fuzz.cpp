// An arbitrary features record and tempo, with a short random audio buffer,
// through the C interface as the application drives it: two tracks, a
// queue, a start and a bounded number of pulls. A track may come without
// audio, which is lent at some pull (or never) with any claimed length, and
// audio may be asked back at any pull. A transition preference, valid or
// not, may be set before the start and at any pull. Every call must return,
// no pull may hand out more frames than asked or a sample that is not finite,
// the state record must stay readable, a preference must be taken exactly
// when the header says it is, and every lent block must come back exactly
// once (the sanitizers see a read of one given back). Now and then the
// first track's audio is also analysed from its record into a buffer of any
// size: the answer is a record that fits or -1 with the buffer untouched.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kelvo/json.h"
#include "kelvo/kelvo.h"

namespace {

constexpr int kMaxFrames = 2 * KELVO_SAMPLE_RATE;
constexpr int kBlock = 4096;
constexpr int kMaxPulls = 48;

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Values at the edges of what a record or a caller could claim, or any double.
double hostile_number(FuzzedDataProvider& in) {
    static const double kEdges[] = {0.0,
                                    -0.0,
                                    0.001,
                                    0.5,
                                    19.99,
                                    20.0,
                                    120.0,
                                    400.0,
                                    400.01,
                                    1e6,
                                    1e300,
                                    -1e300,
                                    -120.0,
                                    std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::denorm_min()};
    if (in.ConsumeBool()) return kEdges[in.ConsumeIntegralInRange<size_t>(0, std::size(kEdges) - 1)];
    return in.ConsumeFloatingPoint<double>();
}

// Clicks on an arbitrary grid over noise, so the stretchers see onsets.
std::vector<float> audio(FuzzedDataProvider& in, int& frames, int& channels) {
    frames = in.ConsumeIntegralInRange<int>(1, kMaxFrames);
    channels = in.ConsumeBool() ? 2 : 1;
    const int click_every = in.ConsumeIntegralInRange<int>(1, KELVO_SAMPLE_RATE);
    std::minstd_rand gen(in.ConsumeIntegral<uint32_t>());
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<float> samples(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    for (size_t i = 0; i < samples.size(); ++i) {
        const int frame = static_cast<int>(i / static_cast<size_t>(channels));
        samples[i] = noise(gen) + (frame % click_every < 200 ? 0.8f : 0.0f);
    }
    return samples;
}

// Audio lent to the player, freed by the player's release.
struct Loan {
    std::vector<float> stereo;
    int* released;
};

void give_back(void* context) {
    auto* loan = static_cast<Loan*>(context);
    ++*loan->released;
    delete loan;
}

// A track whose audio comes at pull `lend_at` (never when beyond the pulls).
struct Lending {
    std::vector<float> stereo;
    int lend_at = -1;
};

int add_track(KelvoPlayer* p, FuzzedDataProvider& in, const char* id, const std::string& record, Lending& later) {
    int frames = 0, channels = 0;
    const std::vector<float> samples = audio(in, frames, channels);
    const double bpm = hostile_number(in);
    const double first_beat_s = hostile_number(in);
    const int start_beat = in.ConsumeIntegral<int>();
    if (!in.ConsumeBool())
        return kelvo_add_track(p, id, samples.data(), frames, channels, record.c_str(), bpm, first_beat_s, start_beat);
    for (size_t i = 0; i < static_cast<size_t>(frames); ++i)
        for (int c = 0; c < 2; ++c)
            later.stereo.push_back(samples[i * static_cast<size_t>(channels) + static_cast<size_t>(c % channels)]);
    later.lend_at = in.ConsumeIntegralInRange<int>(0, kMaxPulls + 4);
    const int claimed = in.ConsumeIntegralInRange<int>(1, 2 * kMaxFrames);
    return kelvo_add_track_without_audio(p, id, claimed, record.c_str(), bpm, first_beat_s, start_beat);
}

void lend(KelvoPlayer* p, int track, const Lending& later, int& lent, int& released) {
    auto* loan = new Loan{later.stereo, &released};
    const int answer =
        kelvo_supply_audio(p, track, loan->stereo.data(), static_cast<int>(loan->stereo.size() / 2), give_back, loan);
    require(answer == 1, "audio for a track added without it was refused");
    ++lent;
}

// One of the nine transition names, a near miss or arbitrary text, and beat
// counts at the edges of their ranges or anywhere.
void prefer(KelvoPlayer* p, FuzzedDataProvider& in) {
    static const char* const kNames[] = {"beatmatched", "lowend",   "echo",      "chop", "spinback", "brake",
                                         "hardcut",     "purefade", "structure", "ECHO", "",         "structure "};
    constexpr size_t kValidNames = 9;
    static const int kBeats[] = {
        -1, 0, 1, 2, 6, 31, 32, 33, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    const auto beats = [&] {
        return in.ConsumeBool() ? kBeats[in.ConsumeIntegralInRange<size_t>(0, std::size(kBeats) - 1)]
                                : in.ConsumeIntegral<int>();
    };
    const std::string type = in.ConsumeBool() ? kNames[in.ConsumeIntegralInRange<size_t>(0, std::size(kNames) - 1)]
                                              : in.ConsumeRandomLengthString(16);
    const bool null_type = in.ConsumeBool();
    const int pre = beats();
    const int post = beats();
    const bool named = std::find(kNames, kNames + kValidNames, type) != kNames + kValidNames;
    const bool valid = !null_type && named && pre >= 2 && pre <= 32 && post >= 0 && post <= 32;
    const int answer = kelvo_set_transition_preference(p, null_type ? nullptr : type.c_str(), pre, post);
    require(answer == (valid ? 1 : -1), "a preference was taken or refused against the header");
}

void check_state(KelvoPlayer* p) {
    std::vector<char> buf(4096);
    const int n = kelvo_state_json(p, buf.data(), static_cast<int>(buf.size()));
    require(n >= 0, "state record does not fit 4 KiB");
    kelvo::Json state;
    std::string error;
    require(kelvo::json_parse(std::string(buf.data(), static_cast<size_t>(n)), state, error),
            "state record is not JSON");
}

void check_analysis(FuzzedDataProvider& in, const std::string& record) {
    int frames = 0, channels = 0;
    const std::vector<float> samples = audio(in, frames, channels);
    std::vector<float> stereo;
    for (size_t i = 0; i < static_cast<size_t>(frames); ++i)
        for (int c = 0; c < 2; ++c)
            stereo.push_back(samples[i * static_cast<size_t>(channels) + static_cast<size_t>(c % channels)]);
    const int size = in.ConsumeIntegralInRange<int>(1, 1 << 16);
    std::vector<char> out(static_cast<size_t>(size), 'u');
    const int n =
        kelvo_analyse_audio(stereo.data(), frames, record.c_str(), out.data(), size, nullptr, nullptr, nullptr);
    if (n < 0) {
        require(std::all_of(out.begin(), out.end(), [](char c) { return c == 'u'; }), "a failed analysis wrote");
        char reason[256];
        require(kelvo_analysis_error(reason, sizeof reason) > 0, "a failed analysis gave no reason");
        return;
    }
    require(n < size && out[static_cast<size_t>(n)] == '\0', "the record overran its length");
    kelvo::Json value;
    std::string error;
    require(kelvo::json_parse(std::string(out.data(), static_cast<size_t>(n)), value, error),
            "the analysed record is not JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string record_a = in.ConsumeRandomLengthString(4096);
    const std::string record_b = in.ConsumeRandomLengthString(4096);

    KelvoPlayer* p = kelvo_create(in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 1 : 0);
    require(p != nullptr, "no player");
    Lending later[2];
    const int a = add_track(p, in, "a", record_a, later[0]);
    const int b = add_track(p, in, "b", record_b, later[1]);
    require(a == 0 && b == 1, "a valid track was refused");
    const int queue[] = {a, b};
    require(kelvo_set_queue(p, queue, 2) == 0, "queue refused");
    if (in.ConsumeBool()) prefer(p, in);
    require(kelvo_start(p) == 0, "start refused");

    int lent = 0, released = 0;
    std::vector<float> out(static_cast<size_t>(kBlock) * 2);
    for (int i = 0; i < kMaxPulls && kelvo_finished(p) == 0; ++i) {
        for (int t = 0; t < 2; ++t)
            if (later[t].lend_at == i) lend(p, t, later[t], lent, released);
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
            const int t = in.ConsumeIntegralInRange<int>(0, 1);
            // Given back only when the player no longer needs it; lent again
            // later when the track is heard once more.
            if (kelvo_release_audio(p, t) == 1 && later[t].lend_at >= 0) later[t].lend_at = i + 1;
        }
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0) prefer(p, in);
        const int n = kelvo_pull(p, out.data(), kBlock);
        require(n >= 0 && n <= kBlock, "pull out of range");
        for (int k = 0; k < n * 2; ++k) require(std::isfinite(out[static_cast<size_t>(k)]), "sample not finite");
        if (n == 0) break;
    }
    check_state(p);
    kelvo_destroy(p);
    require(released == lent, "lent audio was not given back exactly once");
    // Analysing costs more than mixing two seconds: one input in eight.
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) check_analysis(in, record_a);
    return 0;
}
