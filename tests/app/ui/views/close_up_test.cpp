// The close-up's beat grid against the audio it is drawn over: a click track
// whose clicks fall on a known grid, drawn from its measured bands.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/support/view_test_support.h"
#include "kelvo/engine_rate.h"
#include "ui/theme/AmbrelColours.h"
#include "ui/views/CloseUpComponent.h"

using quorvel::AmbrelColours;
using quorvel::CloseUpComponent;
using quorvel::DeckGrid;
namespace qt = quorvel::test;

namespace {

constexpr double kBpm = 120.0, kFirstBeat = 0.25, kSeconds = 10.0;
constexpr int kWidth = 600, kHeight = 80;
// Below the grid's ticks and above the clicks' peaks: only the grid's lines
// and the playhead reach it.
constexpr int kGridRow = 7;
constexpr int kWaveRow = 20;     // inside a click's column, above the middle
constexpr double kShown = 4.0;  // 12 beats of 0.5 s across 600 px: 100 px a second, from 1 s to 7 s

// A 5 ms burst at every beat, silence between.
std::shared_ptr<const quorvel::TrackBands> clickTrack() {
    const auto frames = static_cast<size_t>(kSeconds * kelvo::kEngineRate);
    std::vector<float> stereo(2 * frames, 0.0f);
    for (double t = kFirstBeat; t < kSeconds; t += 60.0 / kBpm) {
        const auto start = static_cast<size_t>(std::llround(t * kelvo::kEngineRate));
        for (size_t i = 0; i < 220 && start + i < frames; ++i) {
            const float v = 0.9f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / kelvo::kEngineRate));
            stereo[2 * (start + i)] = stereo[2 * (start + i) + 1] = v;
        }
    }
    return std::make_shared<quorvel::TrackBands>(quorvel::measureBands(stereo.data(), frames, kelvo::kEngineRate));
}

DeckGrid clickGrid(double offset = 0.0, double nudgeMs = 0.0, int downbeat = 0, std::vector<int> sections = {}) {
    kelvo::TrackFeatures record;
    record.analyser_version = 2;
    record.has_bpm = true;
    record.bpm = kBpm;
    record.first_beat_s = kFirstBeat;
    for (int start : sections) record.segments.push_back({"drop", start, start + 16, 5.0});
    kelvo::Calibration calibration;
    calibration.first_beat_offset_s = offset;
    calibration.nudge_ms = nudgeMs;
    calibration.downbeat_beat = downbeat;
    return DeckGrid::of(record, calibration);
}

// Runs of columns in `row` whose colour is one of `colours` (or, with
// `notOf`, none of them): their first and last column. The rounded corners'
// edge columns are left out.
std::vector<std::pair<int, int>> runs(const juce::Image& image, int row, const std::vector<juce::Colour>& colours,
                                      bool notOf = false) {
    std::vector<std::pair<int, int>> found;
    for (int x = 2; x < image.getWidth() - 2; ++x) {
        const juce::Colour c = image.getPixelAt(x, row);
        const bool listed = std::find(colours.begin(), colours.end(), c) != colours.end();
        if (listed == notOf) continue;
        if (!found.empty() && found.back().second == x - 1)
            found.back().second = x;
        else
            found.push_back({x, x});
    }
    return found;
}

class CloseUpView : public ::testing::Test {
protected:
    CloseUpView() {
        closeUp.setBounds(0, 0, kWidth, kHeight);
        closeUp.setBands(clickTrack());
        closeUp.setHeard(kShown, 0.0, 1000.0);
    }
    // Grid lines, the playhead's columns left out.
    std::vector<int> gridLines() {
        std::vector<int> xs;
        for (auto [first, last] : runs(qt::render(closeUp), kGridRow,
                                       {CloseUpComponent::beatColour, CloseUpComponent::downbeatColour,
                                        CloseUpComponent::sectionColour}))
            xs.push_back(first);
        return xs;
    }
    // The clicks as drawn, with no grid over them (the playhead and its edges
    // left out).
    std::vector<std::pair<int, int>> clickColumns() {
        const DeckGrid kept = closeUp.getGrid();
        closeUp.setGrid(DeckGrid());
        auto found = runs(qt::render(closeUp), kWaveRow,
                          {AmbrelColours::surface, AmbrelColours::accent, AmbrelColours::background}, true);
        closeUp.setGrid(kept);
        return found;
    }
    CloseUpComponent closeUp;
};

// Beat k of the click track is at 0.25 + 0.5 k s; in view are beats 2 to 13.
int expectedX(int beat, double shift = 0.0) {
    return juce::roundToInt(kWidth / 2.0 + (kFirstBeat + beat * 0.5 + shift - kShown) * 100.0);
}

TEST_F(CloseUpView, DrawsAGridLineOnEveryClickOfTheTrack) {
    closeUp.setGrid(clickGrid());
    const std::vector<int> lines = gridLines();
    const auto clicks = clickColumns();
    juce::String found;
    for (auto [first, last] : clicks) found << first << "-" << last << " ";
    ASSERT_EQ(clicks.size(), 12u) << "twelve beats in view, each a click: " << found;
    ASSERT_EQ(lines.size(), 12u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], expectedX(static_cast<int>(i) + 2)) << "beat " << i + 2;
        EXPECT_GE(lines[i], clicks[i].first - 1) << "the line stands on the click it marks, beat " << i + 2;
        EXPECT_LE(lines[i], clicks[i].second + 1) << "beat " << i + 2;
    }
}

// The sliders' values move the grid over the waveform, which stays put.
TEST_F(CloseUpView, TheGridMovesByTheCalibration) {
    closeUp.setGrid(clickGrid());
    const auto clicksBefore = clickColumns();
    struct Case {
        const char* what;
        double offset, nudgeMs;
        int shiftPixels;
    };
    for (const Case& c : {Case{"offset +0.1 s", 0.1, 0.0, 10}, Case{"offset -0.05 s", -0.05, 0.0, -5},
                          Case{"nudge +30 ms", 0.0, 30.0, 3}, Case{"both", 0.1, -20.0, 8}}) {
        closeUp.setGrid(clickGrid(c.offset, c.nudgeMs));
        const std::vector<int> lines = gridLines();
        ASSERT_GE(lines.size(), 11u) << c.what;
        // The first line in view may be a beat earlier or later than before.
        const int firstBeat = lines.front() == expectedX(1, c.shiftPixels / 100.0) ? 1 : 2;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], expectedX(firstBeat + static_cast<int>(i)) + c.shiftPixels) << c.what << ", line " << i;
        EXPECT_EQ(clickColumns(), clicksBefore) << c.what << ": the waveform does not move";
    }
}

TEST_F(CloseUpView, DownbeatsAndSectionStartsStandOut) {
    struct Case {
        int downbeat;
        std::vector<int> sections;
    };
    for (const Case& c : {Case{0, {}}, Case{1, {}}, Case{3, {}}, Case{0, {8}}}) {
        closeUp.setGrid(clickGrid(0.0, 0.0, c.downbeat, c.sections));
        const juce::Image image = qt::render(closeUp);
        for (int beat = 2; beat <= 13; ++beat) {
            const bool section = std::find(c.sections.begin(), c.sections.end(), beat) != c.sections.end();
            const bool downbeat = ((beat - c.downbeat) % 4 + 4) % 4 == 0;
            const juce::Colour expected = section    ? CloseUpComponent::sectionColour
                                          : downbeat ? CloseUpComponent::downbeatColour
                                                     : CloseUpComponent::beatColour;
            EXPECT_EQ(image.getPixelAt(expectedX(beat), kGridRow), expected)
                << "downbeat on beat " << c.downbeat << ", beat " << beat;
        }
    }
    EXPECT_NE(CloseUpComponent::downbeatColour, CloseUpComponent::beatColour);
}

// Between two polls the picture runs on at the heard rate; a poll's small
// correction is eased in, never jumped to, while a large one is a jump.
TEST_F(CloseUpView, RunsOnBetweenPollsAndEasesSmallCorrections) {
    closeUp.setGrid(clickGrid());
    closeUp.setHeard(10.0, 1.05, 0.0);
    EXPECT_DOUBLE_EQ(closeUp.secondsAt(500.0), 10.525);
    closeUp.setHeard(10.55, 1.05, 500.0);  // 25 ms ahead of the picture
    EXPECT_NEAR(closeUp.getShownSeconds(), 10.525, 1e-9) << "no jump at the poll";
    double last = closeUp.getShownSeconds();
    for (double ms = 516.0; ms < 1500.0; ms += 16.0) {
        const double now = closeUp.secondsAt(ms);
        EXPECT_GT(now, last) << "never backwards, at " << ms;
        EXPECT_LT(now - last, 2.0 * 1.05 * 0.016) << "never racing, at " << ms;
        last = now;
    }
    EXPECT_NEAR(closeUp.secondsAt(1500.0), 10.55 + 1.05, 1e-9) << "the correction is taken in full";
    closeUp.setHeard(42.0, 1.05, 1500.0);
    EXPECT_DOUBLE_EQ(closeUp.getShownSeconds(), 42.0) << "a skip jumps";
}

}  // namespace
