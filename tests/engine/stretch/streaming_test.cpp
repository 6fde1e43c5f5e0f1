// A stretch taken out piece by piece while it runs, over input read in
// place, is the same audio as the whole stretch finished at once: the player
// relies on that to carry one stretch across its pieces.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/stretch/stretch_fixtures.h"
#include "stretch/stretcher.h"

namespace {

using kelvo::StretcherKind;
using kelvo::TimeStretcher;
using kelvo_test::stretch;
using kelvo_test::tone;

struct Case {
    StretcherKind kind;
    double rate;
    size_t target;
    double jump_at_step;  // 0: none
};

class Streaming : public ::testing::TestWithParam<Case> {};

TEST_P(Streaming, TakingOutputAsItComesGivesTheWholeStretch) {
    const Case c = GetParam();
    const kelvo_test::Signal input = tone(220.0, 3.0, 2);
    const auto jump = [&c](TimeStretcher& s, size_t steps) {
        if (c.jump_at_step != 0 && steps == static_cast<size_t>(c.jump_at_step)) s.adjust_read_pos(1000.0);
    };
    const std::vector<float> whole = stretch(c.kind, input, c.rate, c.target, jump).audio.samples;

    const std::unique_ptr<TimeStretcher> s = kelvo::make_stretcher(c.kind, 2, kelvo::kEngineRate);
    s->set_input_view(input.samples.data(), input.frames());
    s->set_rate(c.rate);
    s->set_target_output_frames(c.target);
    std::vector<float> taken;
    size_t steps = 0;
    while (s->step()) {
        jump(*s, ++steps);
        // Every few steps, as a player takes a piece at a time.
        if (steps % 7 == 0) s->take_output(taken);
    }
    s->finish();
    taken.insert(taken.end(), s->output().begin(), s->output().end());

    ASSERT_EQ(taken.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(taken[i], whole[i]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P(BothStretchers, Streaming,
                         ::testing::Values(Case{StretcherKind::PhaseVocoder, 1.05, 0, 0},
                                           Case{StretcherKind::PhaseVocoder, 0.95, 50000, 40},
                                           Case{StretcherKind::RubberBand, 1.05, 0, 0},
                                           Case{StretcherKind::RubberBand, 0.95, 50000, 40}));

}  // namespace
