// A fetched cloud library merged into the catalogue: matched by file name,
// keeping what only this machine knows, and never turning a cloud name into
// a file the application would open.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/playback/playback_rig.h"
#include "app/support/audio_fixtures.h"
#include "catalogue/Catalogue.h"
#include "controller/CloudTrackMapping.h"
#include "controller/PlayableTracks.h"
#include "kelvo/engine_rate.h"
#include "media/AudioFormats.h"
#include "media/DecodeFile.h"
#include "playback/MixPlayback.h"
#include "sync/CloudLibrary.h"

using quorvel::TrackMeta;
namespace qt = quorvel::test;

namespace {

// Every path under `root`, to see that nothing was created or replaced.
std::set<std::string> filesUnder(const juce::File& root) {
    // A sorted set makes two listings comparable whatever order the directory walk yields, which
    // the standard leaves open. Folders are listed too, but contents are not compared.
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.getFullPathName().toStdString()))
        out.insert(entry.path().string());
    return out;
}

// Tests pair a local track from importAnalysed with tracks from cloudTrack, whose values differ on
// purpose: a title of its own, mix-in 8 and a length of 99 seconds. After mergeSyncedTracks, each
// value shows which side it came from.
class SyncMerge : public ::testing::Test {
protected:
    SyncMerge() { quorvel::registerAudioFormats(formats); }

    // An imported file whose analysis holds what the cloud never carries.
    const TrackMeta& importAnalysed(const juce::String& name) {
        // As many samples as the engine rate makes exactly one second of audio, far from the
        // cloud's 99, so a length taken from the wrong side is obvious.
        const juce::File file = scratch.file(name);
        EXPECT_TRUE(qt::writeWav(file, qt::sine(220.0, kelvo::kEngineRate, static_cast<int>(kelvo::kEngineRate), 2),
                                 kelvo::kEngineRate));
        juce::String error;
        EXPECT_TRUE(catalogue.importFile(file, error)) << error;
        // Starting from a copy of the imported features keeps what the import filled in, such as
        // the path, and the edits reach the catalogue only through applyAnalysis below.
        kelvo::TrackFeatures measured = catalogue.tracks().back().features;
        kelvo::TrackFeatures& f = measured;
        f.has_bpm = true;
        f.analyser_version = 3;
        f.bpm = 124.0;
        f.bpm_confidence = 0.93;
        f.key_confidence = 0.71;
        f.energy = 6.5;
        f.low_in = 0.4;
        f.low_out = 0.6;
        f.segments = {{"intro", 0, 32, 3.0}, {"drop", 32, 96, 8.5}};
        EXPECT_TRUE(catalogue.applyAnalysis(catalogue.tracks().back().id, measured.to_json().dump(-1), error)) << error;
        // This refers to the catalogue's own element, so a test that needs the values from before
        // a merge must copy them first.
        return catalogue.tracks().back();
    }

    // As read from a fetched body and mapped for the catalogue, then named
    // `fileName` byte for byte (a NUL included, which no JSON text survives
    // intact).
    static TrackMeta cloudTrack(const std::string& fileName, double bpm) {
        juce::int64 updatedAt = 0;
        // A tempo of 0 is sent as JSON null, which makes the track unmeasured; anything above 0 is
        // sent as a number.
        const juce::String bpmText = bpm > 0 ? juce::String(bpm) : juce::String("null");
        const juce::String body = R"({"tracks":[{"fileName":"x.wav","title":"From the cloud","bpm":)" + bpmText +
                                  R"(,"firstBeat":0.25,"camelot":"5A","mixIn":8,"mixOut":200,"duration":99}]})";
        TrackMeta t = quorvel::trackFromCloud(quorvel::parseCloudLibrary(body, updatedAt).at(0));
        // The body always says x.wav; the wanted name is set after parsing, in both places that
        // hold it, so the merge sees the exact bytes.
        t.fileName = fileName;
        t.features.path = fileName;
        return t;
    }

    qt::ScratchFolder scratch;
    juce::AudioFormatManager formats;
    quorvel::Catalogue catalogue{formats};
};

TEST_F(SyncMerge, ACloudTrackOnALocalOneKeepsTheFileTheLengthAndTheLocalAnalysisDetail) {
    // A copy, not a reference: the merge changes this very track, and the checks below need its
    // old id and length.
    const TrackMeta before = importAnalysed("night.wav");
    const quorvel::Catalogue::MergeCounts counts = catalogue.mergeSyncedTracks({cloudTrack("night.wav", 128.0)});
    EXPECT_EQ(counts.added, 0);
    EXPECT_EQ(counts.updated, 1);
    ASSERT_EQ(catalogue.tracks().size(), 1u);
    const TrackMeta& t = catalogue.tracks()[0];
    EXPECT_EQ(t.id, before.id);
    EXPECT_FALSE(t.missing);
    EXPECT_EQ(t.features.path, before.id);
    EXPECT_NEAR(t.duration, before.duration, 1e-9) << "the file here decides its length";
    EXPECT_EQ(t.title, "From the cloud");
    EXPECT_DOUBLE_EQ(t.bpm, 128.0);
    EXPECT_EQ(t.camelot, "5A");
    EXPECT_EQ(t.mixIn, 8);
    EXPECT_TRUE(t.measured);
    EXPECT_EQ(t.features.segments.size(), 2u) << "sections the cloud never carried are kept";
    EXPECT_DOUBLE_EQ(t.features.energy, 6.5);
    EXPECT_DOUBLE_EQ(t.features.bpm_confidence, 0.93);
    EXPECT_DOUBLE_EQ(t.features.key_confidence, 0.71);
    EXPECT_DOUBLE_EQ(t.features.low_out, 0.6);
    EXPECT_EQ(t.features.analyser_version, 3);
    // The library keeps its own record of the features, apart from the track list, so the merge
    // has to reach both.
    const kelvo::TrackFeatures* stored = catalogue.library().find(before.id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->title, "From the cloud");
    EXPECT_EQ(stored->segments.size(), 2u);
}

TEST_F(SyncMerge, AnUnmeasuredCloudTrackTakesNothingOfTheLocalAnalysisButItsNames) {
    importAnalysed("night.wav");
    // Tempo 0 becomes null in the body, yet that body still carries key 5A and mix points 8 and
    // 200, so there are values that could wrongly overwrite local ones.
    catalogue.mergeSyncedTracks({cloudTrack("night.wav", 0.0)});
    const TrackMeta& t = catalogue.tracks()[0];
    EXPECT_EQ(t.title, "From the cloud");
    EXPECT_TRUE(t.measured);
    EXPECT_DOUBLE_EQ(t.bpm, 124.0);
    EXPECT_EQ(t.features.analyser_version, 3);
    EXPECT_EQ(t.mixIn, 0) << "the local mix points stay";
}

TEST_F(SyncMerge, UnknownNamesBecomeInertPlaceholdersAndPathsNeverReachTheCatalogue) {
    importAnalysed("night.wav");
    const juce::File libraryFile = scratch.file("library.json");
    juce::String error;
    ASSERT_TRUE(catalogue.saveLibrary(libraryFile, error)) << error;
    const juce::File cwd = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE(scratch.file("work").createDirectory());
    // Relative names resolve against the working folder. Placing it inside the scratch folder
    // means a file created from a plain name such as elsewhere.wav would land in work and show up
    // in the second listing.
    ASSERT_TRUE(scratch.file("work").setAsCurrentWorkingDirectory());
    // Taken once library.json and work exist, so neither counts as new later.
    const std::set<std::string> before = filesUnder(scratch.file(""));

    std::vector<TrackMeta> cloud;
    // Parent steps, absolute paths, a drive letter, control characters and an overlong name. The
    // explicit length 7 keeps the NUL inside a\0b.wav; without it the string would end after "a".
    // The last one is the full path of a track already in the catalogue, and it is refused too
    // rather than matched to it.
    for (const std::string& hostile :
         {std::string("../../.bashrc"), std::string("/etc/passwd"), std::string("C:\\x"), std::string("a\0b.wav", 7),
          std::string("line\nbreak.wav"), std::string(10000, 'x'),
          scratch.file("night.wav").getFullPathName().toStdString()})
        cloud.push_back(cloudTrack(hostile, 120.0));
    cloud.push_back(cloudTrack("elsewhere.wav", 120.0));
    // Eight tracks go in: seven refused, one added. No update is counted, so the path to night.wav
    // did not touch the local track.
    const quorvel::Catalogue::MergeCounts counts = catalogue.mergeSyncedTracks(cloud);
    EXPECT_EQ(counts.refused, 7);
    EXPECT_EQ(counts.added, 1);
    EXPECT_EQ(counts.updated, 0);
    ASSERT_TRUE(catalogue.saveLibrary(libraryFile, error)) << error;

    // Reading the saved file back shows that the placeholder stays one across a restart: night.wav
    // is first, elsewhere.wav second.
    quorvel::Catalogue reloaded{formats};
    ASSERT_TRUE(reloaded.loadLibrary(libraryFile, error)) << error;
    ASSERT_EQ(reloaded.tracks().size(), 2u);
    const TrackMeta& placeholder = reloaded.tracks()[1];
    EXPECT_EQ(placeholder.fileName, "elsewhere.wav");
    EXPECT_TRUE(placeholder.id.empty()) << "a placeholder names no file to open";
    EXPECT_TRUE(placeholder.missing);
    // Queuing the placeholder along with the real track must not make the rebuild fail.
    quorvel::MixPlayback playback(quorvel::decoderAtEngineRate(formats));
    EXPECT_TRUE(playback.rebuild(qt::everyTrackQueued(reloaded.tracks()), error)) << error;

    std::set<std::string> after = filesUnder(scratch.file(""));
    // The second save is allowed to write library.json, so it is left out of both sides of the
    // comparison.
    after.erase(libraryFile.getFullPathName().toStdString());
    std::set<std::string> expected = before;
    expected.erase(libraryFile.getFullPathName().toStdString());
    EXPECT_EQ(after, expected) << "no file created or removed";
    // The working folder belongs to the whole process, so it is put back for the tests that
    // follow.
    cwd.setAsCurrentWorkingDirectory();
}

TEST_F(SyncMerge, ALibraryRecordStoredUnderANameOrARelativePathLoadsAsAPlaceholder) {
    const juce::File work = scratch.file("work");
    ASSERT_TRUE(work.getChildFile("sub").createDirectory());
    // A file a relative record could reach from the working folder.
    ASSERT_TRUE(
        qt::writeWav(work.getChildFile("bait.wav"), qt::sine(220.0, kelvo::kEngineRate, 4410, 2), kelvo::kEngineRate));
    const juce::File cwd = juce::File::getCurrentWorkingDirectory();
    // From work/sub, "../bait.wav" leads to the real file in work. A load that resolved relative
    // records would find it and hand out an id, so the empty id checked below is not merely due to
    // an absent file.
    ASSERT_TRUE(work.getChildFile("sub").setAsCurrentWorkingDirectory());

    // The records are written through the library type directly, since importing a file would not
    // store such paths. Only the path is set; the other fields keep their defaults.
    kelvo::LocalLibrary library;
    for (const char* path : {"bait.wav", "../bait.wav", "~/bait.wav"}) {
        kelvo::TrackFeatures r;
        r.path = path;
        library.entries.push_back(r);
    }
    const juce::File file = scratch.file("library.json");
    ASSERT_TRUE(library.save(file.getFullPathName().toStdString()));
    juce::String error;
    ASSERT_TRUE(catalogue.loadLibrary(file, error)) << error;
    // All three records end in the same file name, yet none is dropped or folded into another on
    // load.
    ASSERT_EQ(catalogue.tracks().size(), 3u);
    for (const TrackMeta& t : catalogue.tracks()) {
        EXPECT_TRUE(t.id.empty()) << t.features.path;
        EXPECT_TRUE(t.missing) << t.features.path;
        // Just the last part of the stored path is kept as the name: "../bait.wav" and
        // "~/bait.wav" both give "bait.wav".
        EXPECT_EQ(t.fileName, "bait.wav");
    }
    cwd.setAsCurrentWorkingDirectory();
}

}  // namespace
