// Tracks added without a record are measured in the background from their
// decoded audio: the record reaches the catalogue and the library file, and
// the mix then beat-matches the tracks it could only fade before.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "analysis/CatalogueAnalysis.h"
#include "app/playback/first_transition.h"
#include "app/playback/playback_rig.h"
#include "app/support/audio_fixtures.h"
#include "kelvo/engine_rate.h"
#include "kelvo/json.h"
#include "media/AudioFormats.h"

using quorvel::CatalogueAnalysis;
namespace qt = quorvel::test;

namespace {

// Pumps the message loop in slices of one millisecond and checks done() before each. The limit
// counts slices, 120 * 1000 by default, so slow callbacks stretch it beyond two minutes of clock
// time. The closing call to done() lets a condition met in the last slice still count.
bool runMessagesUntil(const std::function<bool()>& done, int seconds = 120) {
    for (int i = 0; i < seconds * 1000 && !done(); ++i) juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    return done();
}

// The demonstration tracks, synthesised once for the whole suite, and the
// seed's records of them: the measurement the analysis should come close to.
class DemoTracks {
public:
    // Built at the first call and destroyed at program exit, so the tracks are made once and their
    // folder outlives the tests that read from it.
    static DemoTracks& get() {
        static DemoTracks tracks;
        return tracks;
    }
    // The constructor cannot return a failure. Whatever goes wrong there leaves these two lists
    // short, and this is where it shows.
    bool ok() const { return files.size() == 2 && seed.size() == 2; }
    std::vector<juce::File> files;
    std::vector<kelvo::TrackFeatures> seed;

private:
    // Fills both lists in step, so files[i] and seed[i] belong to the same track. An early return
    // leaves fewer than two entries behind, which ok() reports.
    DemoTracks() {
        juce::ChildProcess maker;
        if (!maker.start(juce::StringArray{QUORVEL_MAKE_DEMO_TRACKS, folder.getFullPathName()})) return;
        // Reading the output to its end waits for the program to finish; the exit code means
        // something only after that.
        maker.readAllProcessOutput();
        if (maker.getExitCode() != 0) return;
        kelvo::Json array;
        std::string error;
        if (!kelvo::json_parse(juce::File(QUORVEL_SEED_FILE).loadFileAsString().toStdString(), array, error)) return;
        for (const kelvo::Json& element : array.items) {
            kelvo::TrackFeatures record;
            if (!kelvo::TrackFeatures::from_json(element, record)) return;
            // The seed names its files relative to the folder, so the path is resolved against the
            // one the program wrote into.
            files.push_back(folder.getChildFile(juce::String::fromUTF8(record.path.c_str())));
            seed.push_back(record);
        }
    }
    ~DemoTracks() { folder.deleteRecursively(); }

    // This picks an unused name in the temporary directory and creates nothing yet.
    juce::File folder = juce::File::createTempFile("quorvel-demo-tracks");
    // Members are initialised in declaration order and before the constructor's body, so the
    // directory is created after its name is chosen and before the program is told to write there.
    bool made = folder.createDirectory().wasOk();
};

// Gives each test its own scratch folder, rig and empty catalogue, while the demonstration tracks
// are shared. Tests start an analysis over the catalogue, turn the message loop, then compare the
// track in memory with the record in the library file.
class BackgroundAnalysis : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, so the tests may index the two
        // demonstration files without checking.
        ASSERT_TRUE(DemoTracks::get().ok()) << "the demonstration tracks could not be made";
        quorvel::registerAudioFormats(formats);
        juce::String error;
        // Saving the empty catalogue tells it which file later records go to; stored() reads that
        // same file.
        ASSERT_TRUE(catalogue.saveLibrary(libraryFile, error)) << error;
    }

    // A failed assertion leaves this helper, not the test that called it.
    void import(const juce::File& file) {
        juce::String error;
        ASSERT_TRUE(catalogue.importFile(file, error)) << error;
    }

    // The id of a track is its full path. The pointer leads into the catalogue's own list, so ask
    // again after an import or a removal instead of keeping it.
    const quorvel::TrackMeta* track(const juce::File& file) const {
        for (const quorvel::TrackMeta& t : catalogue.tracks())
            if (t.id == file.getFullPathName().toStdString()) return &t;
        return nullptr;
    }

    // What a fresh start would read from the library file for `file`.
    kelvo::TrackFeatures stored(const juce::File& file) const {
        kelvo::LocalLibrary library;
        EXPECT_TRUE(library.load(libraryFile.getFullPathName().toStdString()));
        const kelvo::TrackFeatures* record = library.find(file.getFullPathName().toStdString());
        // A track without a record gives a default one, whose path is empty and whose
        // analyser_version is 0; tests recognise an absent record by that.
        return record != nullptr ? *record : kelvo::TrackFeatures();
    }

    // The kind of the first transition of a fresh player, asked for early.
    juce::String firstTransition() {
        // The rebuild hands the catalogue's present tracks to the player. Its error is returned as
        // the kind, so a failed comparison prints the reason.
        if (juce::String error; !rig.library.rebuild(error)) return "not rebuilt: " + error;
        return qt::playUntilFirstTransition(rig.playback, rig.output);
    }
    qt::ScratchFolder scratch;
    juce::File libraryFile = scratch.file("library.json");
    juce::AudioFormatManager formats;
    // Takes formats by reference, so it is declared after it: built later and destroyed earlier.
    qt::PlaybackRig rig{formats};
    quorvel::Catalogue& catalogue = rig.catalogue;
};

// Runs the same mix before and after the analysis. The two files do not change in between, so the
// different transition comes from the new records.
TEST_F(BackgroundAnalysis, AddedTracksAreMeasuredLikeTheirSeedAndTheMixThenBeatMatchesThem) {
    const DemoTracks& demo = DemoTracks::get();
    for (const juce::File& file : demo.files) import(file);
    ASSERT_FALSE(track(demo.files[0])->measured);
    EXPECT_EQ(firstTransition(), "purefade") << "unmeasured tracks can only be faded";

    // The last argument is the number of workers. With one, the tracks are analysed one after the
    // other.
    CatalogueAnalysis analysis(catalogue, quorvel::decoderAtEngineRate(formats), 1);
    std::vector<double> seen;
    analysis.onProgress = [&] {
        const double p = analysis.progressOf(demo.files[0].getFullPathName().toStdString());
        // progressOf() gives -1 for a track that has no analysis under way, so negative values are
        // not progress.
        if (p >= 0.0) seen.push_back(p);
    };
    juce::String failure;
    analysis.onFailed = [&](const juce::String& error) { failure = error; };
    int saved = 0;
    analysis.onRecordSaved = [&] { ++saved; };
    // The callbacks are set before this call, which starts an analysis for the unmeasured tracks.
    // The next line needs isBusy() to hold at once, before the message loop has run.
    analysis.follow();
    ASSERT_TRUE(analysis.isBusy());
    ASSERT_TRUE(runMessagesUntil([&] { return !analysis.isBusy(); })) << "the analyses never ended";
    EXPECT_TRUE(failure.isEmpty()) << failure;
    EXPECT_EQ(saved, 2);
    // Values of 0 and 1 alone would pass for a progress that jumps from start to end, so one
    // strictly between them is required.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double p) { return p > 0.0 && p < 1.0; }))
        << "the progress was never seen between start and end";

    for (size_t i = 0; i < demo.files.size(); ++i) {
        SCOPED_TRACE(demo.files[i].getFileName());
        const kelvo::TrackFeatures& truth = demo.seed[i];
        const quorvel::TrackMeta* t = track(demo.files[i]);
        ASSERT_NE(t, nullptr);
        // Checks the record in memory and the one read back from the file with the same
        // expectations, so that neither lags behind.
        for (const kelvo::TrackFeatures& record : {t->features, stored(demo.files[i])}) {
            EXPECT_TRUE(record.measured());
            // At 120 BPM an error of 0.1 BPM adds up to about 42 ms over 100 beats, and the 10 ms
            // allowed below for the first beat is 2% of a beat.
            EXPECT_NEAR(record.bpm, truth.bpm, 0.1);
            EXPECT_NEAR(record.first_beat_s, truth.first_beat_s, 0.010);
            EXPECT_EQ(record.camelot, "6A");
            // The seed holds a path relative to its folder, so the full path is expected here
            // rather than truth.path.
            EXPECT_EQ(record.path, demo.files[i].getFullPathName().toStdString());
            EXPECT_EQ(record.source, "local");
        }
        EXPECT_TRUE(t->measured);
        EXPECT_NEAR(t->bpm, truth.bpm, 0.1) << "the views show the new record";
    }

    analysis.follow();
    EXPECT_FALSE(analysis.isBusy()) << "a measured track is not analysed again";
    const juce::String kind = firstTransition();
    // Either kind will do: what matters is that the mix no longer falls back to the plain fade.
    EXPECT_TRUE(kind == "beatmatched" || kind == "lowend") << kind.toStdString();
}

TEST_F(BackgroundAnalysis, TheUsersCalibrationMadeDuringTheAnalysisSurvivesIt) {
    const juce::File file = DemoTracks::get().files[0];
    import(file);
    CatalogueAnalysis analysis(catalogue, quorvel::decoderAtEngineRate(formats), 1);
    analysis.follow();
    juce::String error;
    // Made after follow() and before the wait, so the analysis has to add its measurements to a
    // record that changed after it started.
    ASSERT_TRUE(catalogue.recordCalibration(0, 0.012, 1.001, 3.0, 2, error)) << error;
    ASSERT_TRUE(runMessagesUntil([&] { return !analysis.isBusy(); }));

    for (const kelvo::TrackFeatures& record : {track(file)->features, stored(file)}) {
        EXPECT_TRUE(record.measured()) << "the analysis still reached the record";
        EXPECT_TRUE(record.calibration.manual);
        // These values differ from a neutral grid (0 s, scale 1, 0 ms, beat 0), so a record
        // replaced as a whole by the analysis would fail here.
        EXPECT_DOUBLE_EQ(record.calibration.first_beat_offset_s, 0.012);
        EXPECT_DOUBLE_EQ(record.calibration.bpm_scale, 1.001);
        EXPECT_DOUBLE_EQ(record.calibration.nudge_ms, 3.0);
        EXPECT_EQ(record.calibration.downbeat_beat, 2);
    }
}

TEST_F(BackgroundAnalysis, RemovingATrackStopsItsAnalysisAndNothingOfItComesBack) {
    const DemoTracks& demo = DemoTracks::get();
    import(demo.files[0]);
    import(demo.files[1]);
    CatalogueAnalysis analysis(catalogue, quorvel::decoderAtEngineRate(formats), 1);
    int saved = 0;
    analysis.onRecordSaved = [&] { ++saved; };
    analysis.follow();
    const std::string first = demo.files[0].getFullPathName().toStdString();
    // Progress above 0 means the worker is busy with this track, so the removal below interrupts a
    // running analysis and not one still waiting its turn.
    ASSERT_TRUE(runMessagesUntil([&] { return analysis.progressOf(first) > 0.0; })) << "the analysis never began";

    juce::String error;
    ASSERT_TRUE(catalogue.removeTrack(0, error)) << error;
    // follow() compares the analyses with the catalogue again; this call is what lets go of the
    // removed track, and the next line expects that at once.
    analysis.follow();
    EXPECT_EQ(analysis.progressOf(first), -1.0);
    // The second track is analysed by the one worker: the first was let go.
    ASSERT_TRUE(runMessagesUntil([&] { return !analysis.isBusy(); }));
    // Two analyses were asked for and one record was saved: the second track's.
    EXPECT_EQ(saved, 1);
    ASSERT_EQ(catalogue.tracks().size(), 1u);
    EXPECT_TRUE(catalogue.tracks()[0].measured);
    EXPECT_EQ(stored(demo.files[0]).path, "") << "the removed track's record came back";
}

// The inner scope destroys the analysis while it is at work; what is left to check is that nothing
// arrives afterwards.
TEST_F(BackgroundAnalysis, ClosingCancelsRunningAnalysesAndLeavesTheRecordsAsTheyWere) {
    const juce::File file = DemoTracks::get().files[0];
    import(file);
    {
        CatalogueAnalysis analysis(catalogue, quorvel::decoderAtEngineRate(formats), 1);
        analysis.onRecordSaved = [] { ADD_FAILURE() << "a record was saved after closing"; };
        analysis.follow();
        ASSERT_TRUE(runMessagesUntil([&] { return analysis.progressOf(file.getFullPathName().toStdString()) > 0.0; }));
    }
    // The condition is never true, so the loop runs for its full 1000 slices and gives a late
    // message the chance to be delivered. The result is false by design and is ignored.
    runMessagesUntil([] { return false; }, 1);
    EXPECT_FALSE(track(file)->measured);
    EXPECT_EQ(stored(file).analyser_version, 0);
}

TEST_F(BackgroundAnalysis, AFileThatCannotBeDecodedIsReportedAndNotRetried) {
    const juce::File file = scratch.file("vanishes.wav");
    ASSERT_TRUE(qt::writeWav(file, qt::sine(220.0, kelvo::kEngineRate, static_cast<int>(kelvo::kEngineRate), 2),
                             kelvo::kEngineRate));
    import(file);
    // The file was readable when it was imported. Replacing its content afterwards makes the
    // failure appear in the analysis and not in the import.
    ASSERT_TRUE(file.replaceWithText("no longer audio"));
    CatalogueAnalysis analysis(catalogue, quorvel::decoderAtEngineRate(formats), 1);
    juce::String failure;
    analysis.onFailed = [&](const juce::String& error) { failure = error; };
    analysis.follow();
    ASSERT_TRUE(runMessagesUntil([&] { return !analysis.isBusy(); }));
    EXPECT_TRUE(failure.contains("vanishes.wav")) << failure;
    // The track is still unmeasured, so without a memory of the failure this call would start the
    // analysis again.
    analysis.follow();
    EXPECT_FALSE(analysis.isBusy());
    EXPECT_EQ(stored(file).analyser_version, 0) << "the record stays as it was";
}

// A juce::String made straight from a char pointer expects plain ASCII; text with other characters
// has to be marked as UTF-8.
juce::String utf8(const char* text) { return juce::String(juce::CharPointer_UTF8(text)); }

TEST(FileTags, TitleAndArtistComeFromTheTagsAndTheFileNameStandsInWithoutThem) {
    qt::ScratchFolder scratch;
    const juce::File source = scratch.file("source.wav");
    ASSERT_TRUE(qt::writeWav(source, qt::sine(330.0, kelvo::kEngineRate, static_cast<int>(kelvo::kEngineRate), 2),
                             kelvo::kEngineRate));
    struct Case {
        const char* file;
        juce::StringArray args;
        const char* title;
        const char* artist;
    };
    // The untagged case expects the file name without its extension as title and an empty artist.
    // The names differ from case to case because the three files go into one catalogue.
    const Case cases[] = {
        {"tagged.flac",
         {"-metadata", "title=Night Ferry", "-metadata", "artist=Orla Venn"},
         "Night Ferry",
         "Orla Venn"},
        {"tagged.mp3",
         {"-metadata", utf8("title=\xe5\xa4\x9c\xe8\x88\xaa"), "-metadata", utf8("artist=\xe6\x9e\x97\xe5\xb2\x9a")},
         "\xe5\xa4\x9c\xe8\x88\xaa",
         "\xe6\x9e\x97\xe5\xb2\x9a"},
        {"untagged.flac", {}, "untagged", ""},
    };
    juce::AudioFormatManager formats;
    quorvel::registerAudioFormats(formats);
    quorvel::Catalogue catalogue(formats);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const juce::File file = scratch.file(c.file);
        ASSERT_TRUE(qt::encodeWithFfmpeg(source, file, c.args));
        juce::String error;
        ASSERT_TRUE(catalogue.importFile(file, error)) << error;
        // An import appends its track, so the last one belongs to this case.
        const quorvel::TrackMeta& t = catalogue.tracks().back();
        EXPECT_EQ(t.title, c.title);
        EXPECT_EQ(t.artist, c.artist);
        EXPECT_EQ(t.features.title, c.title) << "the record the library file holds";
    }
}

}  // namespace
