// Removing a track from the library: the catalogue and the library file
// change together, so the next start finds the library the user left.
#include <gtest/gtest.h>

#include "app/support/audio_fixtures.h"
#include "catalogue/Catalogue.h"
#include "kelvo/engine_rate.h"
#include "media/AudioFormats.h"

namespace qt = quorvel::test;

namespace {

// Each test starts from the same state: four short files, a to d, imported in that order and
// saved, so memory and library.json both hold "abcd" before any edit.
class LibraryEdits : public ::testing::Test {
protected:
    void SetUp() override {
        quorvel::registerAudioFormats(formats);
        juce::String error;
        // Nothing in the fixture has written library.json yet, so this load has to accept an
        // absent file. removeTrack takes no path, so the catalogue must learn where to write from
        // the load and save calls here.
        ASSERT_TRUE(catalogue.loadLibrary(libraryFile, error)) << error;
        for (const char* name : {"a", "b", "c", "d"}) {
            const juce::File file = scratch.file(juce::String(name) + ".wav");
            ASSERT_TRUE(qt::writeWav(file, qt::sine(220.0, kelvo::kEngineRate, 4410, 2), kelvo::kEngineRate));
            ASSERT_TRUE(catalogue.importFile(file, error)) << error;
        }
        ASSERT_TRUE(catalogue.saveLibrary(libraryFile, error)) << error;
    }

    // One-letter titles joined in library order let a single string check both membership and
    // order: "acd" means b is gone and the rest kept their places.
    static std::string titles(const std::vector<quorvel::TrackMeta>& tracks) {
        std::string s;
        for (const quorvel::TrackMeta& t : tracks) s += t.title;
        return s;
    }

    // The library a new start reads from the library file.
    std::string titlesInFile() {
        // A second catalogue shares nothing with the fixture's but the formats, so its tracks can
        // only come from disk.
        quorvel::Catalogue fresh{formats};
        juce::String error;
        EXPECT_TRUE(fresh.loadLibrary(libraryFile, error)) << error;
        return titles(fresh.tracks());
    }

    qt::ScratchFolder scratch;
    // Members are built in declaration order: scratch must precede this path, and formats must
    // precede the catalogue that takes it.
    juce::File libraryFile = scratch.file("library.json");
    juce::AudioFormatManager formats;
    quorvel::Catalogue catalogue{formats};
};

TEST_F(LibraryEdits, ARemovedTrackLeavesTheCatalogueAndTheLibraryFile) {
    // Copied before the edit, since afterwards index 1 is c.
    const std::string removedPath = catalogue.tracks()[1].id;
    juce::String error;
    ASSERT_TRUE(catalogue.removeTrack(1, error)) << error;
    EXPECT_EQ(titles(catalogue.tracks()), "acd");
    EXPECT_EQ(catalogue.library().find(removedPath), nullptr);
    EXPECT_EQ(titlesInFile(), "acd");
    EXPECT_TRUE(juce::File(juce::String(removedPath)).existsAsFile()) << "the audio file itself is the user's";
}

TEST_F(LibraryEdits, RowsOutsideTheLibraryAreRefusedAndChangeNothing) {
    const juce::String before = libraryFile.loadFileAsString();
    struct Case {
        const char* what;
        std::function<bool(juce::String&)> edit;
    };
    // With four tracks the valid rows are 0 to 3, so these are the nearest misses on either side.
    const Case cases[] = {
        {"remove -1", [&](juce::String& e) { return catalogue.removeTrack(-1, e); }},
        {"remove 4", [&](juce::String& e) { return catalogue.removeTrack(4, e); }},
    };
    for (const Case& c : cases) {
        juce::String error;
        EXPECT_FALSE(c.edit(error)) << c.what;
        EXPECT_TRUE(error.isNotEmpty()) << c.what;
        EXPECT_EQ(titles(catalogue.tracks()), "abcd") << c.what;
    }
    EXPECT_EQ(libraryFile.loadFileAsString(), before);
}

// A library file that cannot be written: the library stays as the file says,
// rather than the window showing tracks the next start will not find.
TEST_F(LibraryEdits, AnEditTheFileCannotHoldIsNotMadeInMemoryEither) {
    ASSERT_TRUE(libraryFile.deleteFile());
    ASSERT_TRUE(libraryFile.createDirectory()) << "a folder where the file should be: no rename can replace it";
    juce::String error;
    EXPECT_FALSE(catalogue.removeTrack(0, error));
    EXPECT_TRUE(error.contains("library")) << error;
    EXPECT_EQ(titles(catalogue.tracks()), "abcd");
    // The stored entries are checked besides the track list, as an undo must restore both.
    EXPECT_EQ(catalogue.library().entries.size(), 4u);
}

}  // namespace
