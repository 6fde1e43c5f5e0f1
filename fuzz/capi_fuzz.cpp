// An arbitrary features record and tempo, with a short random audio buffer,
// through the C interface as the application drives it: two tracks, a
// queue, a start and a bounded number of pulls. Every call must return, no
// pull may hand out more frames than asked or a sample that is not finite,
// and the state record must stay readable.
#include <fuzzer/FuzzedDataProvider.h>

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

int add_track(KelvoPlayer* p, FuzzedDataProvider& in, const char* id, const std::string& record) {
    int frames = 0, channels = 0;
    const std::vector<float> samples = audio(in, frames, channels);
    const double bpm = hostile_number(in);
    const double first_beat_s = hostile_number(in);
    const int start_beat = in.ConsumeIntegral<int>();
    return kelvo_add_track(p, id, samples.data(), frames, channels, record.c_str(), bpm, first_beat_s, start_beat);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string record_a = in.ConsumeRandomLengthString(4096);
    const std::string record_b = in.ConsumeRandomLengthString(4096);

    KelvoPlayer* p = kelvo_create(in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 1 : 0);
    require(p != nullptr, "no player");
    const int a = add_track(p, in, "a", record_a);
    const int b = add_track(p, in, "b", record_b);
    require(a == 0 && b == 1, "a valid track was refused");
    const int queue[] = {a, b};
    require(kelvo_set_queue(p, queue, 2) == 0, "queue refused");
    require(kelvo_start(p) == 0, "start refused");

    std::vector<float> out(static_cast<size_t>(kBlock) * 2);
    for (int i = 0; i < kMaxPulls && kelvo_finished(p) == 0; ++i) {
        const int n = kelvo_pull(p, out.data(), kBlock);
        require(n >= 0 && n <= kBlock, "pull out of range");
        for (int k = 0; k < n * 2; ++k) require(std::isfinite(out[static_cast<size_t>(k)]), "sample not finite");
        if (n == 0) break;
    }
    check_state(p);
    kelvo_destroy(p);
    return 0;
}
