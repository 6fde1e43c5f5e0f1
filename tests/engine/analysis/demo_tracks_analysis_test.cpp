// The seed's demonstration tracks, synthesised and analysed again, come back
// close to the records they were made from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo_synth.h"
#include "demo_tracks.h"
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
    }
}

}  // namespace
