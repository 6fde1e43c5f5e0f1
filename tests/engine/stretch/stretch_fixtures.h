// Signals and a stepping harness shared by the tests of both time stretchers,
// so that the two implementations are measured with the same rulers.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kelvo/engine_rate.h"
#include "stretch/stretcher.h"

namespace kelvo_test {

// Both stretchers are tested at the engine's mixing rate.
constexpr double kPi = 3.14159265358979323846;
// How far a click may land from its reported place: tight enough to catch a
// report that is a hop (512 frames) off, loose enough for a stretched click's smear.
constexpr double kOneMillisecondFrames = 44.0;

// Interleaved input or output; `clicks` lets a test find what it planted
// without searching for it again.
struct Signal {
    std::vector<float> samples;
    int channels = 2;
    std::vector<size_t> clicks;  // input frames holding a click
    size_t frames() const { return samples.size() / static_cast<size_t>(channels); }
    float at(size_t frame, int channel) const { return samples[frame * static_cast<size_t>(channels) + channel]; }
};

inline size_t seconds_to_frames(double seconds) { return static_cast<size_t>(seconds * kelvo::kEngineRate); }

// A steady tone has one known frequency to look for after stretching. Every
// channel after the first is offset by `other_phase` and scaled by
// `other_level`, so a stretcher that loses the relation between channels shows.
inline Signal tone(double hz, double seconds, int channels, double other_phase = 0.0, double other_level = 1.0) {
    Signal s;
    s.channels = channels;
    const size_t frames = seconds_to_frames(seconds);
    for (size_t i = 0; i < frames; ++i) {
        const double w = 2.0 * kPi * hz * static_cast<double>(i) / kelvo::kEngineRate;
        s.samples.push_back(static_cast<float>(0.5 * std::sin(w)));
        for (int c = 1; c < channels; ++c)
            s.samples.push_back(static_cast<float>(0.5 * other_level * std::sin(w + other_phase)));
    }
    return s;
}

enum class ClickTail { Silent, ClickNearTheEnd };

// Four clicks a second on both channels, with silence between them, so each
// one's landing place can be measured on its own. ClickNearTheEnd adds one
// click 50 ms before the end to show whether the very end of the input comes
// out; Silent leaves it out for tests that average over every click and mean
// to measure the middle of the stretch only.
inline Signal click_train(double seconds, ClickTail tail = ClickTail::Silent) {
    Signal s;
    const size_t frames = seconds_to_frames(seconds);
    s.samples.assign(frames * 2, 0.0f);
    for (size_t x = 4410; x + 4410 < frames; x += 11025) s.clicks.push_back(x);
    if (tail == ClickTail::ClickNearTheEnd && frames >= 2205) s.clicks.push_back(frames - 2205);
    for (size_t x : s.clicks) s.samples[2 * x] = s.samples[2 * x + 1] = 1.0f;
    return s;
}

// What one step said about where its input landed; tests compare these
// claims with where the sound actually came out.
struct StepReport {
    int64_t frame0;
    size_t write_before;
    double scale;
};

struct Stretched {
    Signal audio;
    std::vector<StepReport> reports;
};

// Runs between steps so a test can move the read position mid-stretch, the
// way the engine nudges a track onto the beat.
using BetweenSteps = std::function<void(kelvo::TimeStretcher&, size_t steps_done)>;

// Steps by hand rather than in one call, so that every step's report is kept
// and a test can act between steps.
inline Stretched stretch(kelvo::StretcherKind kind, const Signal& input, double rate, size_t target = 0,
                         const BetweenSteps& between = nullptr) {
    const std::unique_ptr<kelvo::TimeStretcher> stretcher =
        kelvo::make_stretcher(kind, input.channels, kelvo::kEngineRate);
    stretcher->set_input(input.samples.data(), input.frames());
    stretcher->set_rate(rate);
    stretcher->set_target_output_frames(target);
    Stretched result;
    while (stretcher->step()) {
        result.reports.push_back(
            {stretcher->last_frame0(), stretcher->last_write_before(), stretcher->last_input_to_output_scale()});
        if (between) between(*stretcher, result.reports.size());
    }
    stretcher->finish();
    result.audio.samples = stretcher->output();
    result.audio.channels = input.channels;
    return result;
}

// Several overlapping steps hold each input frame. The phase vocoder's window
// weighs the middle of its span most, so its tests trust the step centred
// on the frame; the adapter's tests take the first step that held it.
enum class ReportingStep { First, NearestTheMiddle };

// Where the step reports place input frame x; nothing if no step held it.
inline std::optional<double> reported_output_frame(const std::vector<StepReport>& reports, size_t x,
                                                   ReportingStep which) {
    constexpr double kSpan = 2048.0;
    std::optional<double> best;
    double best_distance = 0.0;
    for (const StepReport& r : reports) {
        const double offset = static_cast<double>(x) - static_cast<double>(r.frame0);
        if (offset < 0.0 || offset >= kSpan) continue;
        const double distance = std::fabs(offset - kSpan / 2.0);
        if (!best || distance < best_distance) {
            best = offset * r.scale + static_cast<double>(r.write_before);
            best_distance = distance;
        }
        if (which == ReportingStep::First) break;
    }
    return best;
}

// Pitch is judged by counting rising zero crossings, interpolated between
// samples, over [begin, end): exact enough for a pure tone and blind to level.
inline double zero_crossing_hz(const Signal& s, int channel, size_t begin, size_t end) {
    double first = 0.0;
    double last = 0.0;
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        const float before = s.at(i - 1, channel);
        const float now = s.at(i, channel);
        if (before < 0.0f && now >= 0.0f) {
            const double t = static_cast<double>(i - 1) + before / (before - now);
            if (crossings == 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) / (last - first) * kelvo::kEngineRate;
}

}  // namespace kelvo_test
