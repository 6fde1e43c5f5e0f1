// Track analysis through libkelvo.so: the record comes back as library-file
// text, and every failure answers -1 with its reason and the buffer untouched.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/synthetic_tracks.h"
#include "kelvo/json.h"
#include "kelvo/kelvo.h"
#include "kelvo/track_features.h"

namespace {

constexpr double kBpm = 123.0;
// Less than one beat (60 / 123 = 0.488 s), so this is the earliest beat of the grid and the
// analyser has one right answer.
constexpr double kFirstBeat = 0.31;

std::vector<float> click_audio(double seconds) {
    return kelvo_test::click_track("clicks", kBpm, kFirstBeat, seconds).samples;
}

// The C API counts frames, each a left and right sample, so passing the vector's size would read
// past its end.
int frames_of(const std::vector<float>& stereo) { return static_cast<int>(stereo.size() / 2); }

// Must run on the thread that made the call, since the reason is kept per thread. The placeholder
// marks a reason that could not be fetched, which differs from the empty reason after a success.
std::string analysis_error() {
    char reason[512];
    return kelvo_analysis_error(reason, sizeof reason) >= 0 ? std::string(reason) : std::string("<none>");
}

bool parse_record(const char* text, kelvo::TrackFeatures& out) {
    kelvo::Json value;
    std::string error;
    return kelvo::json_parse(text, value, error) && kelvo::TrackFeatures::from_json(value, out);
}

// The user pointer must be a vector of doubles that outlives the analysis call.
void record_progress(double fraction, void* user) { static_cast<std::vector<double>*>(user)->push_back(fraction); }

TEST(CApiAnalysis, MeasuresTheAudioAndKeepsWhatTheUserGave) {
    const std::vector<float> audio = click_audio(60.0);
    kelvo::TrackFeatures base;
    base.path = "/music/mine.flac";
    base.title = "My Title";
    base.artist = "My Artist";
    base.source = "local";
    const std::string base_json = base.to_json().dump(-1);

    std::vector<char> out(64 * 1024);
    std::vector<double> fractions;
    const int length = kelvo_analyse_audio(audio.data(), frames_of(audio), base_json.c_str(), out.data(),
                                           static_cast<int>(out.size()), record_progress, &fractions, nullptr);
    ASSERT_GT(length, 0) << analysis_error();
    // The returned length leaves out the terminating zero.
    EXPECT_EQ(std::strlen(out.data()), static_cast<size_t>(length));
    EXPECT_EQ(analysis_error(), "");

    kelvo::TrackFeatures record;
    ASSERT_TRUE(parse_record(out.data(), record)) << "the text is what a library file holds for one track";
    EXPECT_TRUE(record.measured());
    EXPECT_NEAR(record.bpm, kBpm, 0.05);
    EXPECT_NEAR(record.first_beat_s, kFirstBeat, 0.010);
    EXPECT_GT(record.analyser_version, 0);
    EXPECT_EQ(record.path, base.path);
    EXPECT_EQ(record.title, base.title);
    EXPECT_EQ(record.artist, base.artist);
    EXPECT_EQ(record.source, base.source);

    ASSERT_FALSE(fractions.empty());
    // Progress may repeat a value but must not go back.
    for (size_t i = 1; i < fractions.size(); ++i) EXPECT_GE(fractions[i], fractions[i - 1]);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

TEST(CApiAnalysis, EveryRefusalAnswersMinusOneWithAReasonAndLeavesTheBufferAlone) {
    const std::vector<float> audio = click_audio(20.0);
    std::vector<float> poisoned = audio;
    // One bad sample is enough for a refusal: index 1000 is the left channel of frame 500.
    poisoned[1000] = std::numeric_limits<float>::quiet_NaN();
    const volatile int cancelled = 1;
    struct Case {
        const char* name;
        const float* audio;
        int frames;
        const char* base;
        int out_size;
        const volatile int* cancel;
        const char* reason_mentions;
    };
    // Each row spoils one argument and keeps the others usable, so the word looked for in the
    // reason shows which check answered.
    const Case cases[] = {
        {"no audio", nullptr, 100, nullptr, 4096, nullptr, "invalid"},
        {"no frames", audio.data(), 0, nullptr, 4096, nullptr, "invalid"},
        {"non-finite samples", poisoned.data(), frames_of(poisoned), nullptr, 65536, nullptr, "finite"},
        {"base that is not a record", audio.data(), frames_of(audio), "[1, 2", 65536, nullptr, "record"},
        {"buffer too small for the record", audio.data(), frames_of(audio), nullptr, 64, nullptr, "bytes"},
        {"cancelled before it began", audio.data(), frames_of(audio), nullptr, 65536, &cancelled, "cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with a marker so that even a partial record or a lone terminating zero would
        // show.
        std::vector<char> out(static_cast<size_t>(c.out_size), 'u');
        EXPECT_EQ(kelvo_analyse_audio(c.audio, c.frames, c.base, out.data(), c.out_size, nullptr, nullptr, c.cancel),
                  -1);
        EXPECT_EQ(std::string(out.begin(), out.end()), std::string(out.size(), 'u'));
        EXPECT_NE(analysis_error().find(c.reason_mentions), std::string::npos) << analysis_error();
    }
    // The reason still held is that of the last row, the cancelled one. It contains "cancel", so
    // it cannot fit in four bytes.
    char tiny[4];
    EXPECT_EQ(kelvo_analysis_error(nullptr, 10), -1);
    EXPECT_EQ(kelvo_analysis_error(tiny, sizeof tiny), -1) << "a reason longer than the buffer is not cut short";
}

// The flag is set from another thread while the analysis runs, as a window
// closing would; the call must give up long before it would have finished.
TEST(CApiAnalysis, ACancelFromAnotherThreadStopsARunningAnalysis) {
    const std::vector<float> audio = click_audio(600.0);
    // Shared by the progress callback, the cancelling thread and the test body. The cancel flag is
    // a plain int because the C API takes a pointer to one.
    struct Watch {
        int cancel = 0;  // set through an atomic store: the engine reads it on another thread
        std::atomic<double> last{0.0};
        std::atomic<bool> returned{false};
    } watch;
    auto progress = [](double fraction, void* user) { static_cast<Watch*>(user)->last = fraction; };
    double cancelled_at = -1.0;
    // Waits until a fifth of the work is reported, so the cancel lands in a running analysis. The
    // returned flag also ends the wait, otherwise a call that failed early would leave join
    // blocked forever.
    std::thread canceller([&] {
        while (watch.last.load() < 0.2 && !watch.returned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Read before the flag is set, so progress made in between counts against the allowance
        // checked below.
        cancelled_at = watch.last.load();
        __atomic_store_n(&watch.cancel, 1, __ATOMIC_RELEASE);
    });
    std::vector<char> out(256 * 1024, 'u');
    const int answer = kelvo_analyse_audio(audio.data(), frames_of(audio), nullptr, out.data(),
                                           static_cast<int>(out.size()), progress, &watch, &watch.cancel);
    // Has to come before the join, as it is what frees a canceller still waiting for progress.
    watch.returned = true;
    canceller.join();
    EXPECT_EQ(answer, -1);
    EXPECT_NE(analysis_error().find("cancel"), std::string::npos) << analysis_error();
    // A cancel at 0.2 allows reports below 0.3. The join above makes the plain double written by
    // the other thread readable here.
    EXPECT_LT(watch.last.load(), cancelled_at + 0.1) << "the analysis went on after the flag was set";
    EXPECT_EQ(out[0], 'u');
}

// Each thread hears of its own failure only.
TEST(CApiAnalysis, TheReasonBelongsToTheThreadThatFailed) {
    const std::vector<float> audio = click_audio(20.0);
    std::vector<char> out(65536);
    // Fails on this thread first, so there is a reason here that the later failure could
    // overwrite.
    ASSERT_EQ(kelvo_analyse_audio(nullptr, 0, nullptr, out.data(), 65536, nullptr, nullptr, nullptr), -1);
    std::string other;
    // Joined in the same statement, so the second failure is complete before either reason is
    // compared.
    std::thread([&] {
        char small[8];
        // Valid audio with only eight bytes of room gets past the argument checks and fails on the
        // record's size, giving a reason unlike the first one.
        kelvo_analyse_audio(audio.data(), frames_of(audio), nullptr, small, sizeof small, nullptr, nullptr, nullptr);
        other = analysis_error();
    }).join();
    EXPECT_NE(other.find("bytes"), std::string::npos) << other;
    // With one reason shared by all threads, this would find the other thread's text about bytes.
    EXPECT_NE(analysis_error().find("invalid"), std::string::npos) << analysis_error();
}

}  // namespace
