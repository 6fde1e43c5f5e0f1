// Auto-DJ's energy direction: over an hour of picks the mix's energy rises
// when building and falls when winding down, against the course it takes
// when kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "autodj/energy_course.h"
#include "autodj/ranking.h"
#include "energy_hour.h"

namespace {

using kelvo::EnergyDirection;

TEST(EnergyDirection, NamesAndNothingElse) {
    struct Case {
        const char* name;
        bool known;
        EnergyDirection direction;
    };
    const Case cases[] = {
        {"keep", true, EnergyDirection::Keep},          {"build", true, EnergyDirection::Build},
        {"wind_down", true, EnergyDirection::WindDown}, {"Build", false, EnergyDirection::Keep},
        {"wind down", false, EnergyDirection::Keep},    {"", false, EnergyDirection::Keep},
    };
    for (const Case& c : cases) {
        EnergyDirection parsed = EnergyDirection::Keep;
        EXPECT_EQ(kelvo::parse_energy_direction(c.name, parsed), c.known) << c.name;
        if (c.known) {
            EXPECT_EQ(parsed, c.direction) << c.name;
        }
    }
}

// A course aims a step on from its last aim, the first from the last track,
// within the scale, wherever the picks land.
TEST(EnergyDirection, TheAimMovesOnAStepAPick) {
    struct Case {
        const char* what;
        EnergyDirection direction;
        std::vector<double> lasts;  // the last track's energy before each pick
        std::vector<double> aims;   // -1: none
    };
    const double s = kelvo::EnergyCourse::kStep;
    const Case cases[] = {
        {"kept: never an aim", EnergyDirection::Keep, {5, 6, 2}, {-1, -1, -1}},
        {"building on picks that hit the aim",
         EnergyDirection::Build,
         {5, 5 + s, 5 + 2 * s},
         {5 + s, 5 + 2 * s, 5 + 3 * s}},
        {"building past picks that fell short or overshot",
         EnergyDirection::Build,
         {5, 3, 8},
         {5 + s, 5 + 2 * s, 5 + 3 * s}},
        {"winding down past picks that stood high or low",
         EnergyDirection::WindDown,
         {5, 7, 1},
         {5 - s, 5 - 2 * s, 5 - 3 * s}},
        {"building at the top", EnergyDirection::Build, {10, 10}, {10, 10}},
        {"winding down at the bottom", EnergyDirection::WindDown, {0}, {0}},
    };
    for (const Case& c : cases) {
        kelvo::EnergyCourse course;
        course.set(c.direction);
        for (size_t i = 0; i < c.lasts.size(); ++i) {
            kelvo::TrackFeatures last;
            last.energy = c.lasts[i];
            const std::optional<double> aim = course.aim_after(last);
            EXPECT_DOUBLE_EQ(aim.value_or(-1.0), c.aims[i]) << c.what << ", pick " << i;
            course.picked(aim);
        }
    }
}

// Alike but for energy, the candidates rank by how near they lie to the aim.
TEST(EnergyDirection, TheRankingFavoursTheAim) {
    kelvo::TrackFeatures current;
    current.path = "current";
    current.camelot = "8A";
    current.energy = 5;
    std::vector<kelvo::TrackFeatures> candidates;
    for (double e : {0.0, 4.0, 5.0, 6.0, 10.0}) {
        kelvo::TrackFeatures f = current;
        f.path = "energy " + std::to_string(e);
        f.energy = e;
        candidates.push_back(f);
    }
    std::vector<const kelvo::TrackFeatures*> pointers;
    for (const kelvo::TrackFeatures& f : candidates) pointers.push_back(&f);
    for (double aim : {0.0, 4.0, 6.0, 10.0}) {
        const std::vector<kelvo::ScoredCandidate> ranked = kelvo::rank_next(current, pointers, {}, 0.1, aim);
        ASSERT_FALSE(ranked.empty());
        EXPECT_EQ(ranked.front().candidate->energy, aim);
        EXPECT_GT(ranked.front().energy, ranked[1].energy) << aim;
    }
    EXPECT_EQ(kelvo::rank_next(current, pointers, {}, 0.1).front().candidate->energy, 5.0) << "no aim: the current's";
}

// Two hundred varied records, an hour of picks from a track of middling
// energy, the mean energy of each ten minutes, printed for each direction.
// Building, the last ten minutes stand well above the first and no ten
// minutes fall far below the ones before; winding down, the mirror. Kept,
// the energy goes wherever key and tempo lead (each pick near the last, with
// nothing holding it to the start): printed alongside, not judged.
TEST(EnergyDirection, AnHourOfPicksFollowsTheDirection) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        const std::vector<kelvo::TrackFeatures> library = kelvo_autodj_test::varied_library(200, seed);
        const int first = kelvo_autodj_test::nearest_energy(library, 5.0);
        struct Run {
            const char* name;
            EnergyDirection direction;
            double sign;  // +1 rising, -1 falling
        };
        for (const Run& run : {Run{"keep", EnergyDirection::Keep, 0.0}, Run{"build", EnergyDirection::Build, 1.0},
                               Run{"wind_down", EnergyDirection::WindDown, -1.0}}) {
            const kelvo_autodj_test::EnergyHour hour = kelvo_autodj_test::energy_hour(library, first, run.direction);
            const std::vector<double>& m = hour.mean_per_slice;
            ASSERT_EQ(m.size(), 6u);
            std::string line;
            for (double e : m) line += " " + std::to_string(e).substr(0, 4);
            std::printf("seed %u, %-9s %zu picks, mean energy per 10 min:%s\n", seed, run.name, hour.picks,
                        line.c_str());
            const std::string what = std::string(run.name) + ", seed " + std::to_string(seed) + ":" + line;
            EXPECT_GE(hour.picks, 12u) << what;
            if (run.sign == 0.0) continue;
            EXPECT_GT(run.sign * (m.back() - m.front()), 2.0) << what;
            for (size_t i = 1; i < m.size(); ++i) EXPECT_GT(run.sign * (m[i] - m[i - 1]), -1.0) << what;
        }
    }
}

}  // namespace
