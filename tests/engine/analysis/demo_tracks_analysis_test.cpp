// The seed's demonstration tracks, synthesised and analysed again, come back
// close to the records they were made from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo_synth.h"
#include "demo_tracks.h"
#include "analysis/loudness.h"
#include "kelvo/analyser.h"
#include "library/analysis_bounds.h"

namespace {

TEST(DemoTracksAnalysed, TempoGridAndKeyMatchTheSeed) {
    std::vector<quorvel_demo::DemoTrack> tracks;
    std::string error;
    ASSERT_TRUE(quorvel_demo::read_seed(QUORVEL_SEED_FEATURES_PATH, tracks, error)) << error;
    ASSERT_FALSE(tracks.empty());
    for (size_t i = 0; i < tracks.size(); ++i) {
        const kelvo::TrackFeatures& seed = tracks[i].record;
        SCOPED_TRACE(seed.path);
        const std::vector<float> audio = quorvel_demo::synthesise_demo_track(seed, static_cast<int>(i));
        kelvo::TrackFeatures record;
        record.path = seed.path;
        ASSERT_TRUE(kelvo::analyse_track(audio.data(), audio.size() / 2, record, error)) << error;
        EXPECT_TRUE(record.measured());
        EXPECT_NEAR(record.bpm, seed.bpm, 0.1);
        EXPECT_NEAR(record.first_beat_s, seed.first_beat_s, 0.010);
        // The last beat of the track is where a small tempo error shows most.
        const int last = kelvo::whole_beats(audio.size() / 2, seed.bpm, seed.first_beat_s) - 1;
        EXPECT_NEAR(record.first_beat_s + last * 60.0 / record.bpm, seed.first_beat_s + last * 60.0 / seed.bpm, 0.010);
        EXPECT_EQ(record.camelot, seed.camelot);
        EXPECT_NEAR(record.loudness_db, seed.loudness_db, 1.0);
        EXPECT_NEAR(record.duration_s, seed.duration_s, 0.001);

        // Mixed in after the intro and out where the music thins, as the
        // seed's own record has it, on phrase boundaries.
        ASSERT_FALSE(record.segments.empty());
        EXPECT_EQ(record.segments.front().kind, "intro");
        EXPECT_EQ(record.mix_in_beat, record.segments.front().end_beat);
        EXPECT_EQ(record.mix_in_beat % 8, 0);
        EXPECT_EQ(record.mix_out_beat % 8, 0);
        EXPECT_LT(record.mix_in_beat, record.mix_out_beat);
        EXPECT_NEAR(record.mix_out_beat, seed.mix_out_beat, 8);

        // The body of the passage a mix plays: at least the passage's
        // integrated loudness, which its quieter blocks pull down, and not
        // far over it in music this even.
        ASSERT_TRUE(record.mix_loudness_db.has_value());
        const auto frame_of = [&](int beat) {
            return static_cast<size_t>((record.first_beat_s + beat * 60.0 / record.bpm) * kelvo::kEngineRate);
        };
        const std::vector<float> passage(audio.begin() + 2 * static_cast<std::ptrdiff_t>(frame_of(record.mix_in_beat)),
                                         audio.begin() + 2 * static_cast<std::ptrdiff_t>(frame_of(record.mix_out_beat)));
        kelvo::LoudnessCurve alone;
        const kelvo::AnalysisControl control;
        kelvo::AnalysisProgress progress(control);
        ASSERT_TRUE(kelvo::measure_loudness(passage.data(), passage.size() / 2, alone, error, progress)) << error;
        EXPECT_GE(*record.mix_loudness_db, alone.integrated_lufs - 0.1);
        EXPECT_LE(*record.mix_loudness_db, alone.integrated_lufs + 3.0);
    }
}

}  // namespace
