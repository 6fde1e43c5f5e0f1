/*
 * Drives a catalogue through imports, library loads and saves, seed imports and calibrations,
 * using real files in a scratch folder. The first fixture starts with an empty catalogue; the one
 * derived from it adds a library file and one imported track. What was written is checked by
 * loading the file into a second catalogue, which stands for a restart. A calibration goes to the
 * library file named by the latest load or save, so one of those has to come first. Failing calls
 * are checked for their message and for leaving tracks and records as they were.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "app/playback/playback_rig.h"
#include "app/support/audio_fixtures.h"
#include "app/support/named_pipe.h"
#include "catalogue/Catalogue.h"
#include "catalogue/Seed.h"
#include "controller/PlayableTracks.h"
#include "kelvo/engine_rate.h"
#include "kelvo/json.h"
#include "media/AudioFormats.h"
#include "media/DecodeFile.h"
#include "playback/MixPlayback.h"

namespace qt = quorvel::test;

namespace {

// The fixture shares its name with the class it tests, so inside this namespace the tested one is
// written quorvel::Catalogue.
class Catalogue : public ::testing::Test {
protected:
    Catalogue() { quorvel::registerAudioFormats(formats); }

    // Writes a tone of the given length at the engine's rate. EXPECT is used because a fatal
    // assertion cannot stand in a function that returns a value.
    juce::File wav(const juce::String& name, double seconds = 1.0) {
        const juce::File file = scratch.file(name);
        EXPECT_TRUE(qt::writeWav(file,
                                 qt::sine(220.0, kelvo::kEngineRate, static_cast<int>(seconds * kelvo::kEngineRate), 2),
                                 kelvo::kEngineRate));
        return file;
    }

    qt::ScratchFolder scratch;
    juce::AudioFormatManager formats;
    // Built on formats, so it is declared after it. The constructor's body registers the formats
    // afterwards, still ahead of the first import.
    quorvel::Catalogue catalogue{formats};
};

TEST_F(Catalogue, ImportingTheSameFileTwiceKeepsOneTrack) {
    const juce::File file = wav("song.wav");
    juce::String error;
    ASSERT_TRUE(catalogue.importFile(file, error)) << error;
    ASSERT_TRUE(catalogue.importFile(file, error)) << error;
    ASSERT_EQ(catalogue.tracks().size(), 1u);
    const quorvel::TrackMeta& t = catalogue.tracks()[0];
    EXPECT_EQ(t.id, file.getFullPathName().toStdString());
    EXPECT_EQ(t.fileName, "song.wav");
    EXPECT_EQ(t.title, "song");
    EXPECT_FALSE(t.measured);
    // The file holds exactly kEngineRate frames at kEngineRate, so its duration is 1 second.
    EXPECT_NEAR(t.duration, 1.0, 1e-9);
    ASSERT_NE(catalogue.library().find(t.id), nullptr);
}

TEST_F(Catalogue, MissingFileIsReportedWithItsPath) {
    juce::String error;
    const juce::File absent = scratch.file("nowhere.wav");
    EXPECT_FALSE(catalogue.importFile(absent, error));
    EXPECT_EQ(error, "file not found: " + absent.getFullPathName());
    EXPECT_TRUE(catalogue.tracks().empty());
}

// Two records are loaded, one whose file is gone and one whose file exists. Importing a file with
// the lost one's name must fill the gap and leave the other track alone.
TEST_F(Catalogue, AFileStandingInForAMissingTrackInheritsItsAnalysis) {
    kelvo::LocalLibrary library;
    kelvo::TrackFeatures moved;
    moved.path = "/gone/away/song.wav";
    moved.title = "Song Title";
    moved.artist = "Someone";
    moved.has_bpm = true;
    moved.bpm = 128.0;
    moved.analyser_version = 2;
    moved.mix_in_beat = 32;
    moved.mix_out_beat = 300;
    moved.camelot = "8A";
    kelvo::TrackFeatures other = moved;
    other.path = scratch.file("other.wav").getFullPathName().toStdString();
    library.entries = {moved, other};
    // The file has to exist before the library is loaded, because loading decides which tracks are
    // missing.
    wav("other.wav");
    const juce::File libraryFile = scratch.file("library.json");
    ASSERT_TRUE(library.save(libraryFile.getFullPathName().toStdString()));

    juce::String loadError;
    ASSERT_TRUE(catalogue.loadLibrary(libraryFile, loadError)) << loadError;
    ASSERT_EQ(catalogue.tracks().size(), 2u);
    EXPECT_TRUE(catalogue.tracks()[0].missing);
    EXPECT_FALSE(catalogue.tracks()[1].missing);

    // A missing track is left out of the player.
    EXPECT_EQ(quorvel::playableTracks(catalogue.tracks()).size(), 1u);
    juce::String error;

    const juce::File found = wav("song.wav");
    // The old path and the new one share nothing but the file name song.wav, so that is what ties
    // the import to the old record.
    ASSERT_TRUE(catalogue.importFile(found, error)) << error;
    ASSERT_EQ(catalogue.tracks().size(), 2u);
    const quorvel::TrackMeta& t = catalogue.tracks().back();
    EXPECT_EQ(t.id, found.getFullPathName().toStdString()) << "takes the new path";
    EXPECT_EQ(t.features.path, t.id);
    // The new file is a bare tone without these values; title, tempo and mix points can only come
    // from the old record.
    EXPECT_EQ(t.title, "Song Title");
    EXPECT_EQ(t.bpm, 128.0);
    EXPECT_EQ(t.mixIn, 32);
    EXPECT_EQ(t.mixOut, 300);
    EXPECT_TRUE(t.measured);
    EXPECT_FALSE(t.missing);
    EXPECT_EQ(catalogue.tracks().front().fileName, "other.wav") << "the placeholder left; the track moved to the end";
    EXPECT_NE(catalogue.library().find("/gone/away/song.wav"), nullptr) << "the old record stays";
}

TEST_F(Catalogue, MalformedLibraryFileKeepsTheCatalogueAndIsSetAsideBeforeAnySave) {
    juce::String error;
    ASSERT_TRUE(catalogue.importFile(wav("song.wav"), error)) << error;
    const juce::File bad = scratch.file("bad.json");
    // The array is never closed, so the text fails to parse although its first record is complete.
    const juce::String badText = "[{\"path\": \"x\"},";
    ASSERT_TRUE(bad.replaceWithText(badText));
    EXPECT_FALSE(catalogue.loadLibrary(bad, error));
    EXPECT_EQ(error, "bad.json is not a JSON array of track records");
    // A failed load leaves the tracks that were there before it.
    ASSERT_EQ(catalogue.tracks().size(), 1u);
    EXPECT_EQ(catalogue.tracks()[0].fileName, "song.wav");

    const juce::File kept = catalogue.unusableLibraryKeptAt();
    EXPECT_EQ(kept.getParentDirectory(), bad.getParentDirectory());
    // The name is the original one followed by eight digits, a hyphen and six digits.
    EXPECT_TRUE(std::regex_match(kept.getFileName().toStdString(), std::regex(R"(bad\.json\.unreadable-\d{8}-\d{6})")))
        << kept.getFileName();
    EXPECT_EQ(kept.loadFileAsString(), badText);

    // The unusable file was moved away, so this save creates a new file under the old name and
    // does not touch the kept one.
    ASSERT_TRUE(catalogue.saveLibrary(bad, error)) << "the name is free for the catalogue: " << error;
    EXPECT_EQ(kept.loadFileAsString(), badText);
    quorvel::Catalogue reloaded(formats);
    ASSERT_TRUE(reloaded.loadLibrary(bad, error)) << error;
    EXPECT_EQ(reloaded.tracks().size(), 1u);

    // A file that does not exist is a success, unlike a malformed one: it empties the catalogue
    // and clears the place recorded for the unusable file.
    EXPECT_TRUE(catalogue.loadLibrary(scratch.file("absent.json"), error)) << "a missing file is an empty library";
    EXPECT_TRUE(catalogue.tracks().empty());
    EXPECT_EQ(catalogue.unusableLibraryKeptAt(), juce::File());
}

// What the application writes to its log while it is alive.
struct CapturedLog : juce::Logger {
    CapturedLog() { juce::Logger::setCurrentLogger(this); }
    // JUCE keeps a plain pointer to the current logger and does not own it, so it is reset before
    // this object goes away. The setting is global: keep one of these alive at a time.
    ~CapturedLog() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

// A library edited by hand can hold a raw tab or line feed in a title: the
// catalogue keeps its tracks, the log says what was read, and the next save
// writes a file that a strict reader takes.
TEST_F(Catalogue, LibraryWithRawControlCharactersLoadsWithAWarningAndIsSavedEscaped) {
    const juce::File file = scratch.file("library.json");
    const std::string text = "[{\"path\": \"/music/a.wav\", \"title\": \"Tab\there\nand line\"}]\n";
    // Writes the bytes exactly as they stand. A text writer may convert line ends, and the count
    // and position in the expected warning depend on the bytes.
    ASSERT_TRUE(file.replaceWithData(text.data(), text.size()));

    CapturedLog log;
    juce::String error;
    ASSERT_TRUE(catalogue.loadLibrary(file, error)) << error;
    ASSERT_EQ(catalogue.tracks().size(), 1u);
    EXPECT_EQ(catalogue.tracks()[0].title, "Tab\there\nand line");
    EXPECT_EQ(catalogue.unusableLibraryKeptAt(), juce::File()) << "nothing is set aside";
    // Counting from 0, the title's opening quote is byte 35, T, a and b are 36 to 38, and the tab
    // is 39. The line feed inside the title is the second character counted; the one after the
    // closing bracket lies outside a string and is not.
    EXPECT_EQ(log.lines.joinIntoString("\n"),
              file.getFullPathName() +
                  ": 2 unescaped control characters in strings, the first 0x09 at byte 39; read as they are, "
                  "written escaped at the next save");

    ASSERT_TRUE(catalogue.saveLibrary(file, error)) << error;
    kelvo::Json strict;
    std::string parseError;
    // The strict parser is used on purpose here: loading through the catalogue alone would not
    // show whether the characters were escaped, since it accepts them raw.
    EXPECT_TRUE(kelvo::json_parse(file.loadFileAsString().toStdString(), strict, parseError)) << parseError;
    quorvel::Catalogue reloaded(formats);
    ASSERT_TRUE(reloaded.loadLibrary(file, error)) << error;
    ASSERT_EQ(reloaded.tracks().size(), 1u);
    EXPECT_EQ(reloaded.tracks()[0].title, "Tab\there\nand line");
    // The single line is the one from the first load; the reload added nothing.
    EXPECT_EQ(log.lines.size(), 1) << "a clean file loads without a word";
}

// A second unusable file under the same name, even within the same second,
// gets a place of its own: no earlier one is written over.
TEST_F(Catalogue, EveryUnusableLibraryFileKeepsItsOwnBytes) {
    const juce::File file = scratch.file("library.json");
    juce::StringArray keptTexts;
    juce::Array<juce::File> keptFiles;
    // Three ways to be unusable: no text at all, an array that is never closed, and valid JSON
    // that is not an array. The file is written anew each time because the load before it moved it
    // away.
    for (const char* text : {"", "[", "{\"an\": \"object\"}"}) {
        ASSERT_TRUE(file.replaceWithText(text));
        juce::String error;
        EXPECT_FALSE(catalogue.loadLibrary(file, error)) << text;
        // Checked before the new place is added to the list; afterwards it would be found there in
        // any case.
        EXPECT_FALSE(keptFiles.contains(catalogue.unusableLibraryKeptAt())) << text;
        keptFiles.add(catalogue.unusableLibraryKeptAt());
        keptTexts.add(text);
    }
    // Read back after the last round, so a later file that overwrote an earlier one would show.
    for (int i = 0; i < keptFiles.size(); ++i) EXPECT_EQ(keptFiles[i].loadFileAsString(), keptTexts[i]);
    EXPECT_FALSE(file.exists());
}

// Opening a named pipe for reading waits for a writer: the library file's
// name is looked at before it is opened.
TEST_F(Catalogue, ANamedPipeForALibraryFileIsSetAsideWithoutWaiting) {
    qt::NamedPipe pipe(scratch.file("library.json"));
    ASSERT_TRUE(pipe.made());
    // Starts as true, so a call that never ran cannot pass for a refused load.
    bool loaded = true;
    juce::String error;
    EXPECT_TRUE(pipe.finishesWithoutBlocking([&] { loaded = catalogue.loadLibrary(pipe.file(), error); }));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(error, "library.json is not a regular file");
    // The pipe itself was moved aside, which leaves its old name free.
    EXPECT_FALSE(pipe.file().exists());
    EXPECT_TRUE(catalogue.unusableLibraryKeptAt().exists());
}

TEST_F(Catalogue, SavedLibraryLandsInItsFolder) {
    juce::String error;
    ASSERT_TRUE(catalogue.importFile(wav("song.wav"), error)) << error;
    // Neither of the two folders exists yet; the save has to create them.
    const juce::File target = scratch.file("deep").getChildFile("er").getChildFile("library.json");
    ASSERT_TRUE(catalogue.saveLibrary(target, error)) << error;
    quorvel::Catalogue reloaded(formats);
    ASSERT_TRUE(reloaded.loadLibrary(target, error)) << error;
    ASSERT_EQ(reloaded.tracks().size(), 1u);
    EXPECT_EQ(reloaded.tracks()[0].fileName, "song.wav");
    EXPECT_FALSE(reloaded.tracks()[0].missing);
}

// The seed resource names two files; the user's music folder holds them.
TEST_F(Catalogue, SeedImportsFromTheFirstFolderThatHoldsItsFiles) {
    const juce::var seed = juce::JSON::parse(quorvel::seedJson());
    ASSERT_EQ(seed.size(), 2);
    const juce::File music = scratch.file("Music");
    const juce::File empty = scratch.file("empty");
    music.createDirectory();
    empty.createDirectory();

    // Neither a folder without the files nor a seed that is not an array is an error: both import
    // nothing and give 0. The exact count of tracks below shows that they left nothing behind.
    EXPECT_EQ(quorvel::importSeed(catalogue, quorvel::seedJson(), empty), 0);
    EXPECT_EQ(quorvel::importSeed(catalogue, "{\"not\": \"an array\"}", music), 0);

    // The tones are put under the names the seed gives. They carry no tempo of their own, so the
    // values checked below must come from the seed's records.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(qt::writeWav(music.getChildFile(seed[i]["path"].toString()),
                                 qt::sine(110.0, kelvo::kEngineRate, static_cast<int>(kelvo::kEngineRate), 2),
                                 kelvo::kEngineRate));
    ASSERT_EQ(quorvel::importSeed(catalogue, quorvel::seedJson(), music), 2);
    ASSERT_EQ(catalogue.tracks().size(), 2u);
    EXPECT_TRUE(catalogue.tracks()[0].measured);
    EXPECT_EQ(catalogue.tracks()[0].bpm, 126.0);
    EXPECT_EQ(catalogue.tracks()[1].bpm, 125.0);
    EXPECT_EQ(catalogue.tracks()[0].camelot, "6A");
    EXPECT_EQ(catalogue.tracks()[0].mixOut, 376);
    // The one exception: the duration shown is that of the one-second file and not the one in the
    // seed.
    EXPECT_NEAR(catalogue.tracks()[0].duration, 1.0, 1e-9) << "the decoded duration stays";
    EXPECT_EQ(catalogue.tracks()[0].features.segments.size(), 8u);
    EXPECT_FALSE(catalogue.tracks()[0].features.calibration.manual);
    EXPECT_EQ(catalogue.library().entries.size(), 2u);
}

TEST_F(Catalogue, SeedElementsWithoutVersionOrTempoFlagCountAsMeasured) {
    const juce::File file = wav("plain.wav");
    // Three elements and one import: the empty path and the file that does not exist are passed
    // over without stopping the rest.
    ASSERT_EQ(quorvel::importSeed(
                  catalogue, "[{\"path\": \"plain.wav\", \"bpm\": 120}, {\"path\": \"\"}, {\"path\": \"absent.wav\"}]",
                  file.getParentDirectory()),
              1);
    EXPECT_TRUE(catalogue.tracks()[0].measured);
    // The element names no version and no loudness. The record gets version 2, which makes it
    // count as measured, and -99 as its loudness.
    EXPECT_EQ(catalogue.tracks()[0].features.analyser_version, 2);
    EXPECT_EQ(catalogue.tracks()[0].features.loudness_db, -99.0);
}

// A seed element reads exactly as the same record in the library file
// would, the user's calibration included.
TEST_F(Catalogue, SeedRecordReadsAsTheLibraryFileWouldHoldIt) {
    const juce::File file = wav("calibrated.wav");
    const std::string element =
        R"({"path": "calibrated.wav", "title": "T", "artist": "A", "duration_s": 312.5, "has_bpm": true,
            "bpm": 124, "first_beat_s": 0.25, "camelot": "8B", "energy": 7.5, "loudness_db": -8.5,
            "segments": [{"kind": "intro", "start_beat": 0, "end_beat": 32, "energy": 4}],
            "mix_in_beat": 32, "mix_out_beat": 600, "low_in": 0.3, "low_out": 0.6, "analyser_version": 2,
            "calibration": {"manual": true, "first_beat_offset_s": 0.012, "bpm_scale": 1.001, "nudge_ms": -3,
                            "downbeat_beat": 1},
            "source": "local", "filename": "calibrated.wav", "seed": true})";
    ASSERT_EQ(quorvel::importSeed(catalogue, "[" + element + "]", file.getParentDirectory()), 1);

    kelvo::Json parsed;
    std::string error;
    ASSERT_TRUE(kelvo::json_parse(element, parsed, error)) << error;
    kelvo::TrackFeatures expected;
    ASSERT_TRUE(kelvo::TrackFeatures::from_json(parsed, expected));
    // The import replaces the seed's relative path with the full one. It is the only field
    // adjusted before comparing.
    expected.path = file.getFullPathName().toStdString();
    // Comparing the written-out JSON covers each field that would reach the library file, and a
    // mismatch prints both texts in full.
    EXPECT_EQ(catalogue.tracks()[0].features.to_json().dump(2), expected.to_json().dump(2));
    EXPECT_TRUE(catalogue.tracks()[0].features.calibration.manual);
    EXPECT_EQ(catalogue.library().find(expected.path)->to_json().dump(2), expected.to_json().dump(2));
}

TEST_F(Catalogue, SeedFoldersAreTheMusicFolderThenTheWorkspaceFiles) {
    // Must come before seedFolders(), since the second folder is expected beneath this home
    // directory.
    setenv("HOME", scratch.file("home").getFullPathName().toRawUTF8(), 1);
    const juce::Array<juce::File> folders = quorvel::seedFolders();
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0], juce::File::getSpecialLocation(juce::File::userMusicDirectory));
    EXPECT_EQ(folders[1], scratch.file("home").getChildFile("workspace/user/files"));
}

// Only a plain file is a track's audio: anything else under its name loads
// as missing, and the start-up rebuild opens none of them.
TEST_F(Catalogue, RecordsPointingAtNoPlainFileLoadAsMissingWithoutBlocking) {
    qt::NamedPipe pipe(scratch.file("pipe.wav"));
    ASSERT_TRUE(pipe.made());
    const juce::File folder = scratch.file("folder.wav");
    ASSERT_TRUE(folder.createDirectory());
    const juce::File playable = wav("playable.wav");
    kelvo::LocalLibrary library;
    // The order fixes the rows checked below: 0 to 2 are a pipe, a folder and a device, which
    // exist but are not plain files, and row 3 can be played.
    for (const juce::File& f : {pipe.file(), folder, juce::File("/dev/null"), playable}) {
        kelvo::TrackFeatures r;
        r.path = f.getFullPathName().toStdString();
        library.entries.push_back(r);
    }
    const juce::File libraryFile = scratch.file("library.json");
    ASSERT_TRUE(library.save(libraryFile.getFullPathName().toStdString()));

    quorvel::MixPlayback playback(quorvel::decoderAtEngineRate(formats));
    // Loading and rebuilding both run under the watch, because either could open the pipe and wait
    // for a writer.
    EXPECT_TRUE(pipe.finishesWithoutBlocking([&] {
        juce::String error;
        EXPECT_TRUE(catalogue.loadLibrary(libraryFile, error)) << error;
        // The missing tracks are passed in as well, so the rebuild itself has to leave them out:
        // four go in and one is queued.
        EXPECT_TRUE(playback.rebuild(qt::everyTrackQueued(catalogue.tracks()), error)) << error;
    }));
    ASSERT_EQ(catalogue.tracks().size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(catalogue.tracks()[i].missing) << catalogue.tracks()[i].id;
    EXPECT_FALSE(catalogue.tracks()[3].missing);
    EXPECT_EQ(playback.queuedCount(), 1);
}

// The file name keys re-import, the seed and sync: a second file of the same
// name is refused, naming both, instead of reported as imported.
TEST_F(Catalogue, ADifferentFileWithATrackedNameIsRefused) {
    const juce::File first = wav("song.wav");
    ASSERT_TRUE(scratch.file("other").createDirectory());
    // Same file name, different folder and different sound, so this is not the first file seen
    // under another path.
    const juce::File second = scratch.file("other").getChildFile("song.wav");
    ASSERT_TRUE(qt::writeWav(second, qt::sine(330.0, kelvo::kEngineRate, static_cast<int>(kelvo::kEngineRate), 2),
                             kelvo::kEngineRate));
    juce::String error;
    ASSERT_TRUE(catalogue.importFile(first, error)) << error;

    EXPECT_FALSE(catalogue.importFile(second, error));
    EXPECT_EQ(error, "a different file named song.wav is already in the catalogue: " + first.getFullPathName() +
                         "; not imported: " + second.getFullPathName());
    ASSERT_EQ(catalogue.tracks().size(), 1u);
    EXPECT_EQ(catalogue.tracks()[0].id, first.getFullPathName().toStdString());
    EXPECT_EQ(catalogue.library().entries.size(), 1u);

    // Emptied first, so the check two lines down shows that a successful import writes no message.
    error.clear();
    EXPECT_TRUE(catalogue.importFile(first, error)) << "the same file again changes nothing";
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(catalogue.tracks().size(), 1u);
}

// Adds to the base fixture what a calibration needs: a track at row 0 and a library file that can
// be written.
class Calibration : public Catalogue {
protected:
    // One imported track, and a library file to record into.
    void SetUp() override {
        // The file does not exist yet, which loads as an empty library. The save after the import
        // then puts the track's record into it.
        juce::String error;
        ASSERT_TRUE(catalogue.loadLibrary(libraryFile, error)) << error;
        ASSERT_TRUE(catalogue.importFile(wav("song.wav"), error)) << error;
        ASSERT_TRUE(catalogue.saveLibrary(libraryFile, error)) << error;
    }
    // The track's record after a restart.
    kelvo::TrackFeatures restarted() {
        // A second catalogue shares no memory with the first, so what it returns came from the
        // file.
        quorvel::Catalogue again(formats);
        juce::String error;
        EXPECT_TRUE(again.loadLibrary(libraryFile, error)) << error;
        return again.tracks().empty() ? kelvo::TrackFeatures{} : again.tracks()[0].features;
    }
    // Turns a record into text, so one comparison covers its written fields and a failure shows
    // where they differ.
    static std::string text(const kelvo::TrackFeatures& r) { return r.to_json().dump(2); }

    // Initialised after the base class, whose scratch folder it needs.
    const juce::File libraryFile = scratch.file("library.json");
};

TEST_F(Calibration, TheLastOfAnyNumberSurvivesARestart) {
    // The rounds go on with the same track, so it takes 1 + 2 + 10 = 13 calibrations in total.
    for (int times : {1, 2, 10}) {
        SCOPED_TRACE(times);
        for (int i = 1; i <= times; ++i) {
            juce::String error;
            // The values grow with i, so a result left over from an earlier call would be noticed.
            // After ten calls they are 0.1 s, scale 1.01, -10 ms and beat 10 % 4 = 2; the
            // remainder keeps the beat between 0 and 3.
            ASSERT_TRUE(catalogue.recordCalibration(0, 0.01 * i, 1.0 + 0.001 * i, -1.0 * i, i % 4, error)) << error;
        }
        const kelvo::TrackFeatures& inMemory = catalogue.tracks()[0].features;
        EXPECT_TRUE(inMemory.calibration.manual);
        EXPECT_DOUBLE_EQ(inMemory.calibration.first_beat_offset_s, 0.01 * times);
        EXPECT_DOUBLE_EQ(inMemory.calibration.bpm_scale, 1.0 + 0.001 * times);
        EXPECT_DOUBLE_EQ(inMemory.calibration.nudge_ms, -1.0 * times);
        EXPECT_EQ(inMemory.calibration.downbeat_beat, times % 4);
        EXPECT_EQ(text(*catalogue.library().find(inMemory.path)), text(inMemory))
            << "the library holds what memory holds";
        EXPECT_EQ(text(restarted()), text(inMemory));
    }
}

// A calibration is in memory and in the file together or in neither.
TEST_F(Calibration, OneThatCannotBeWrittenChangesNothing) {
    juce::String error;
    ASSERT_TRUE(catalogue.recordCalibration(0, 0.02, 1.01, 3.0, 1, error)) << error;
    // Taken after one successful calibration, so the checks at the end compare with a record that
    // already differs from a fresh one.
    const std::string before = text(catalogue.tracks()[0].features);

    // Row 0 is the only track, so 1 lies just past the end and -1 just before the start.
    EXPECT_FALSE(catalogue.recordCalibration(1, 0.5, 2.0, 0.0, 0, error));
    EXPECT_EQ(error, "no track at row 1");
    EXPECT_FALSE(catalogue.recordCalibration(-1, 0.5, 2.0, 0.0, 0, error));

    // A plain file in the place where the target's parent folder should be, so the folder cannot
    // be created and the write must fail.
    const juce::File notAFolder = wav("not-a-folder");
    // The failed save still makes this path the catalogue's library file. That is why the
    // calibration on the next line tries to write there and fails too.
    EXPECT_FALSE(catalogue.saveLibrary(notAFolder.getChildFile("library.json"), error)) << "no folder to write in";
    EXPECT_FALSE(catalogue.recordCalibration(0, 0.5, 2.0, 0.0, 0, error));
    EXPECT_EQ(error, "cannot write the library file " + catalogue.libraryFile().getFullPathName());
    EXPECT_EQ(text(catalogue.tracks()[0].features), before);
    EXPECT_EQ(text(*catalogue.library().find(catalogue.tracks()[0].id)), before);
    // restarted() reads the first library file, which the failed calls did not write to.
    EXPECT_EQ(text(restarted()), before);
}

// The seed's records carry a neutral grid; the library keeps the user's, and
// the catalogue shows what the library keeps.
TEST_F(Calibration, ReimportingTheSeedKeepsItInMemoryAsInTheFile) {
    const juce::var seed = juce::JSON::parse(quorvel::seedJson());
    const juce::File music = scratch.file("Music");
    ASSERT_TRUE(music.createDirectory());
    for (int i = 0; i < seed.size(); ++i)
        ASSERT_TRUE(qt::writeWav(music.getChildFile(seed[i]["path"].toString()),
                                 qt::sine(110.0, kelvo::kEngineRate, static_cast<int>(kelvo::kEngineRate), 2),
                                 kelvo::kEngineRate));
    // song.wav from SetUp keeps row 0, so the seed's two tracks take rows 1 and 2.
    ASSERT_EQ(quorvel::importSeed(catalogue, quorvel::seedJson(), music), 2);
    juce::String error;
    ASSERT_TRUE(catalogue.recordCalibration(1, 0.03, 0.5, 4.0, 2, error)) << error;
    const std::string calibrated = text(catalogue.tracks()[1].features);

    // The same files again: both count as imported, and the tracks stay at their rows, so row 1 is
    // still the calibrated one.
    ASSERT_EQ(quorvel::importSeed(catalogue, quorvel::seedJson(), music), 2);
    // Saved after the second import, so the reload below would reveal a calibration lost from the
    // library's records.
    ASSERT_TRUE(catalogue.saveLibrary(libraryFile, error)) << error;
    // Taken after the second import, because that import may replace the entries in the list.
    const quorvel::TrackMeta& track = catalogue.tracks()[1];
    EXPECT_EQ(text(track.features), calibrated);
    EXPECT_EQ(text(*catalogue.library().find(track.id)), calibrated);
    // The catalogue shows its own copies of some of the record's fields; they have to follow the
    // record after a re-import.
    EXPECT_EQ(track.bpm, track.features.bpm);
    EXPECT_EQ(track.mixIn, track.features.mix_in_beat);
    quorvel::Catalogue again(formats);
    ASSERT_TRUE(again.loadLibrary(libraryFile, error)) << error;
    // Three tracks: song.wav and the seed's two, with no duplicates from the second import.
    ASSERT_EQ(again.tracks().size(), 3u);
    EXPECT_EQ(text(again.tracks()[1].features), calibrated);
}

}  // namespace
