// The library and settings as the sync service keeps them: what is sent,
// how a fetched body is read, and what is refused. The catalogue's tracks
// reach the bodies through the controller's mapping, as in the application.
#include <gtest/gtest.h>

#include <kelvo/json.h>
#include <kelvo/kelvo.h>

#include "catalogue/PlainFileName.h"
#include "controller/CloudSettings.h"
#include "controller/CloudTrackMapping.h"
#include "sync/CloudLibrary.h"
#include "sync/SyncJson.h"
#include "ui/views/SettingsComponent.h"

using quorvel::CloudTrack;
using quorvel::MixSettings;
using quorvel::TrackMeta;

namespace {

// Builds the track the library tests send. The full path goes into both id and features.path,
// while fileName keeps only its last part. `measured` switches just the tempo and the flag; beat,
// key, loudness, mix points and calibration are filled either way, so two tracks made here differ
// only by path and by having been measured.
TrackMeta localTrack(const std::string& path, bool measured) {
    TrackMeta t;
    t.id = path;
    t.fileName = juce::File(path).getFileName().toStdString();
    t.title = "Night Drive";
    t.artist = "小明";
    t.duration = 241.5;
    t.bpm = measured ? 126.0 : 0.0;
    t.measured = measured;
    t.firstBeat = 0.42;
    t.camelot = "8A";
    t.loudDb = -9.5;
    t.mixIn = 16;
    t.mixOut = 480;
    t.features.path = path;
    // Filled by position, so the order of the members matters: the round trip below reads 1.001
    // back as bpm_scale, -3.0 as nudge_ms and 2 as downbeat_beat.
    t.features.calibration = {true, 0.012, 1.001, -3.0, 2};
    return t;
}

TEST(CloudLibrary, PushedTracksCarryNoLocalPathAndReadBackAsTheyWere) {
    // One measured and one unmeasured track, the first in a folder with a non-ASCII name, so both
    // kinds of track and UTF-8 text go through one body.
    const std::vector<TrackMeta> local = {localTrack("/home/dj/Music/深夜/night drive.flac", true),
                                          localTrack("/home/dj/Music/unmeasured.mp3", false)};
    const juce::String body = quorvel::libraryToCloudJson(quorvel::toCloudTracks(local));
    // Two searches, because a path cut short at the home folder would pass the first and still
    // give away a folder name.
    EXPECT_FALSE(body.contains("/home/dj")) << body;
    EXPECT_FALSE(body.contains("Music")) << body;

    const juce::var parsed = juce::JSON::parse(body);
    ASSERT_TRUE(parsed["playlists"].isArray());
    EXPECT_EQ(parsed["playlists"].size(), 0);
    EXPECT_TRUE(parsed["tracks"][1]["bpm"].isVoid()) << "an unmeasured track goes up with a null tempo";

    juce::int64 updatedAt = -1;
    // Stands in for the service's answer, which carries a time the pushed body lacks. Only the
    // first brace, the one opening the whole object, is replaced, and the trailing comma joins the
    // new member to those already there. The time is too large for 32 bits, so a narrowed read
    // would show.
    const juce::String fetched = body.replaceFirstOccurrenceOf("{", "{\"updatedAt\": 1700000000123,");
    const std::vector<TrackMeta> back = quorvel::tracksFromCloud(quorvel::parseCloudLibrary(fetched, updatedAt));
    EXPECT_EQ(updatedAt, 1700000000123LL);
    ASSERT_EQ(back.size(), 2u);
    const TrackMeta& a = back[0];
    EXPECT_EQ(a.fileName, "night drive.flac");
    // A fetched track knows no place on this machine: the id, which was a path, comes back empty
    // and the track counts as missing.
    EXPECT_TRUE(a.id.empty());
    EXPECT_TRUE(a.missing);
    EXPECT_EQ(a.title, "Night Drive");
    EXPECT_EQ(a.artist, "小明");
    EXPECT_DOUBLE_EQ(a.bpm, 126.0);
    EXPECT_TRUE(a.measured);
    // localTrack sets no analyser version, so this 2 and the 0 of the unmeasured track below
    // cannot both be a default left alone: the mapping chooses by whether the track was measured.
    EXPECT_EQ(a.features.analyser_version, 2);
    // The full path went in here; only the bare file name comes back.
    EXPECT_EQ(a.features.path, "night drive.flac");
    EXPECT_DOUBLE_EQ(a.firstBeat, 0.42);
    EXPECT_EQ(a.camelot, "8A");
    EXPECT_DOUBLE_EQ(a.loudDb, -9.5);
    EXPECT_EQ(a.mixIn, 16);
    EXPECT_EQ(a.mixOut, 480);
    EXPECT_TRUE(a.features.calibration.manual);
    EXPECT_DOUBLE_EQ(a.features.calibration.bpm_scale, 1.001);
    EXPECT_DOUBLE_EQ(a.features.calibration.nudge_ms, -3.0);
    EXPECT_EQ(a.features.calibration.downbeat_beat, 2);
    EXPECT_FALSE(back[1].measured);
    EXPECT_FALSE(back[1].features.has_bpm);
    EXPECT_EQ(back[1].features.analyser_version, 0);
}

// Titles as tags deliver them: every control character JUCE can hold, and a
// backslash before an "a". The service reads the body with a strict JSON
// reader; one bad escape would refuse the whole library.
TEST(CloudLibrary, TitlesWithControlCharactersGoUpAsStrictJsonAndComeBackWhole) {
    std::vector<std::string> titles = {"C:\\audio\\a.wav", "bell \a at the end\a"};
    // Characters 1 to 31, which with the two titles above makes 33 tracks. Zero is left out
    // because a JUCE string ends at it. Text on both sides keeps a trimmed end from hiding a lost
    // character.
    for (char c = 1; c < 0x20; ++c) titles.push_back(std::string("before ") + c + " after");
    std::vector<TrackMeta> local;
    for (size_t i = 0; i < titles.size(); ++i) {
        local.push_back(localTrack("/m/t" + std::to_string(i) + ".flac", true));
        local.back().title = titles[i];
    }
    const juce::String body = quorvel::libraryToCloudJson(quorvel::toCloudTracks(local));
    kelvo::Json strict;
    std::string error;
    // The engine library's reader plays the strict service here. It must accept the body before
    // its tree is searched below, hence an assertion that stops the test.
    ASSERT_TRUE(kelvo::json_parse(body.toStdString(), strict, error)) << error;
    juce::int64 updatedAt = 0;
    const std::vector<CloudTrack> back = quorvel::parseCloudLibrary(body, updatedAt);
    ASSERT_EQ(back.size(), titles.size());
    for (size_t i = 0; i < titles.size(); ++i) {
        EXPECT_EQ(back[i].title, titles[i]) << "title " << i;
        // The same title is checked through both readers, so an escape that only the application's
        // own parser forgives is still caught. Tracks must keep their order, as they are matched
        // by index.
        EXPECT_EQ(strict.find("tracks")->items[i].find("title")->str, titles[i]) << "title " << i;
    }
    // The escaper alone, on bell, backslash, the letter a, bell. Its result is parsed as a whole
    // document, so it has to bring its own quotes.
    const std::string literal = quorvel::jsonStr("\a\\a\a");
    ASSERT_TRUE(kelvo::json_parse(literal, strict, error)) << literal << ": " << error;
    EXPECT_EQ(strict.str, "\a\\a\a");
}

TEST(CloudLibrary, OddFetchedBodiesReadAsEmptyOrWithDefaults) {
    struct Case {
        const char* body;
        size_t tracks;
        juce::int64 updatedAt;
    };
    // A body that is no object, or members of the wrong type, read as no tracks and time 0. A
    // fractional time loses its fraction, 12.7 giving 12, and an empty track object still counts
    // as a track.
    const Case cases[] = {
        {"", 0, 0},
        {"not json", 0, 0},
        {"[1,2,3]", 0, 0},
        {R"({"updatedAt":"yesterday","tracks":{}})", 0, 0},
        {R"({"updatedAt":12.7,"tracks":[{}]})", 1, 12},
        {R"({"updatedAt":5,"tracks":[{"id":"x.mp3","fileName":""}]})", 1, 5},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a parser that left it unwritten on bad input would
        // fail.
        juce::int64 updatedAt = -1;
        const std::vector<CloudTrack> tracks = quorvel::parseCloudLibrary(c.body, updatedAt);
        EXPECT_EQ(tracks.size(), c.tracks) << c.body;
        EXPECT_EQ(updatedAt, c.updatedAt) << c.body;
    }
    juce::int64 updatedAt = 0;
    const CloudTrack byId = quorvel::parseCloudLibrary(R"({"tracks":[{"id":"x.mp3","fileName":""}]})", updatedAt)[0];
    EXPECT_EQ(byId.fileName, "x.mp3") << "an empty file name falls back to the id";
    // Wrong types fall back to the defaults member by member: a text tempo leaves the track
    // unmeasured, and a mixIn of 4.5 becomes 0, not 4, unlike the time above.
    const CloudTrack bare = quorvel::parseCloudLibrary(R"({"tracks":[{"bpm":"fast","mixIn":4.5}]})", updatedAt)[0];
    EXPECT_DOUBLE_EQ(bare.loudDb, -99.0);
    EXPECT_EQ(bare.mixIn, 0);
    EXPECT_FALSE(bare.measured);
    EXPECT_DOUBLE_EQ(bare.calibration.bpmScale, 1.0);
}

TEST(CloudLibrary, OnlyBareFileNamesArePlainFileNames) {
    // The names are std::string so that the one with a zero byte keeps all its 7 characters; a
    // plain literal would end after the "a". Leading dots are allowed, but "." and ".." themselves
    // are not, and a drive colon is refused even without a backslash.
    const std::pair<std::string, bool> cases[] = {
        {"night drive.flac", true},
        {"深夜.mp3", true},
        {"..hidden.wav", true},
        {"../../.bashrc", false},
        {"/etc/passwd", false},
        {"C:\\x", false},
        {"C:x.mp3", false},
        {std::string("a\0b.mp3", 7), false},
        {"a\nb.mp3", false},
        {"", false},
        {".", false},
        {"..", false},
        {std::string(10000, 'a'), false},
        {std::string(255, 'a'), true},
    };
    for (const auto& [name, plain] : cases) EXPECT_EQ(quorvel::isPlainFileName(name), plain) << name.substr(0, 40);
}

TEST(CloudSettings, PushedSettingsAreTheSyncedMembers) {
    MixSettings s;
    s.transitionType = "echo";
    s.autoDJ = true;
    s.pitchLock = false;
    s.preBeats = 12;
    s.postBeats = 4;
    s.loudnessTarget = -18;
    // Compared as text, so the order of the members counts as well as their values. Stripping
    // spaces and line ends leaves the layout free, and none of the values contains any.
    EXPECT_EQ(quorvel::mixSettingsToCloudJson(s).removeCharacters(" \r\n"),
              R"({"transitionType":"echo","autoDJ":true,"pitchLock":false,"preBeats":12,"postBeats":4,)"
              R"("loudnessTarget":-18})");
}

TEST(CloudSettings, OnlyMembersOfTheRightTypeAndRangeAreTaken) {
    struct Case {
        const char* json;
        MixSettings expected;
        // True when a known member was turned down. A null member or an unknown one, such as
        // "theme", is passed over without counting.
        bool refusedSome;
    };
    const MixSettings base;
    // Each expectation is the base with the accepted changes only, so a refused member must leave
    // the base value standing.
    auto with = [&base](auto change) {
        MixSettings s = base;
        change(s);
        return s;
    };
    // The type decides before the value: 8.0 is refused although it is whole. 4294967296 is 2 to
    // the 32nd, which cut to 32 bits would be 0, a valid postBeats, so the range has to be checked
    // before narrowing. One refused member does not hold back the others.
    const Case cases[] = {
        {R"({"preBeats":8})", with([](MixSettings& s) { s.preBeats = 8; }), false},
        {R"({"preBeats":8.5})", base, true},
        {R"({"preBeats":8.0})", base, true},
        {R"({"preBeats":1})", base, true},
        {R"({"preBeats":2,"postBeats":0})", with([](MixSettings& s) {
             s.preBeats = 2;
             s.postBeats = 0;
         }),
         false},
        {R"({"postBeats":1})", with([](MixSettings& s) { s.postBeats = 1; }), false},
        {R"({"postBeats":-1})", base, true},
        {R"({"postBeats":33})", base, true},
        {R"({"postBeats":100000})", base, true},
        {R"({"postBeats":4294967296})", base, true},
        {R"({"autoDJ":1,"pitchLock":"no"})", base, true},
        {R"({"autoDJ":true,"pitchLock":false,"transitionType":"chop","postBeats":32})", with([](MixSettings& s) {
             s.autoDJ = true;
             s.pitchLock = false;
             s.transitionType = "chop";
             s.postBeats = 32;
         }),
         false},
        // A kind from a newer version: the rest is still taken.
        {R"({"transitionType":"cut","preBeats":12})", with([](MixSettings& s) { s.preBeats = 12; }), true},
        {R"({"transitionType":7})", base, true},
        {R"({"loudnessTarget":-23})", with([](MixSettings& s) { s.loudnessTarget = -23; }), false},
        {R"({"loudnessTarget":-30,"postBeats":2})", with([](MixSettings& s) {
             s.loudnessTarget = -30;
             s.postBeats = 2;
         }),
         false},
        {R"({"loudnessTarget":-6})", with([](MixSettings& s) { s.loudnessTarget = -6; }), false},
        {R"({"loudnessTarget":-31})", base, true},
        {R"({"loudnessTarget":-5})", base, true},
        {R"({"loudnessTarget":-14.5})", base, true},
        {R"({"loudnessTarget":"-14"})", base, true},
        {R"({"postBeats":null,"theme":"dark"})", base, false},
        {"{}", base, false},
        {"[]", base, false},
    };
    for (const Case& c : cases) {
        const quorvel::CloudSettingsRead read = quorvel::readCloudSettings(base, juce::JSON::parse(c.json));
        EXPECT_TRUE(read.settings == c.expected) << c.json;
        EXPECT_EQ(read.refusedSome, c.refusedSome) << c.json;
    }
}

// The ranges the cloud reader and the settings panel keep to are the ones
// the engine itself takes, at both ends, for every kind.
TEST(CloudSettings, TheEngineTakesExactlyTheRangesTheCloudReaderTakes) {
    // The player is made only to be asked what it accepts: its setters answer 1 for a value taken
    // and -1 for one refused.
    KelvoPlayer* player = kelvo_create(0);
    ASSERT_NE(player, nullptr);
    for (const char* kind : quorvel::kTransitionTypes) {
        EXPECT_EQ(kelvo_set_transition_preference(player, kind, quorvel::kFewestPreBeats, quorvel::kFewestPostBeats), 1)
            << kind;
        EXPECT_EQ(
            kelvo_set_transition_preference(player, kind, quorvel::kMostTransitionBeats, quorvel::kMostTransitionBeats),
            1)
            << kind;
    }
    // Each pair puts one number a single step outside its range and leaves the other at a valid 6,
    // so a refusal can come only from that one.
    const std::pair<int, int> outside[] = {{quorvel::kFewestPreBeats - 1, 6},
                                           {quorvel::kMostTransitionBeats + 1, 6},
                                           {6, quorvel::kFewestPostBeats - 1},
                                           {6, quorvel::kMostTransitionBeats + 1}};
    for (const auto& [pre, post] : outside) {
        EXPECT_EQ(kelvo_set_transition_preference(player, "echo", pre, post), -1) << pre << " " << post;
        EXPECT_FALSE(quorvel::isPreBeats(pre) && quorvel::isPostBeats(post)) << pre << " " << post;
    }
    // The beats are valid here, so the kind alone is refused. The settings cases above use the
    // same kind as their unknown one.
    EXPECT_EQ(kelvo_set_transition_preference(player, "cut", 6, 6), -1);
    EXPECT_FALSE(quorvel::isTransitionType("cut"));
    // Both ends, one step beyond each, and the default. The expected answer comes from the
    // reader's own check, so a limit changed on one side alone fails here.
    for (const int lufs :
         {quorvel::kLowestLoudnessTarget - 1, quorvel::kLowestLoudnessTarget, quorvel::kDefaultLoudnessTarget,
          quorvel::kHighestLoudnessTarget, quorvel::kHighestLoudnessTarget + 1})
        EXPECT_EQ(kelvo_set_loudness_target(player, lufs), quorvel::isLoudnessTarget(lufs) ? 1 : -1) << lufs;
    kelvo_destroy(player);

    // The sliders must end where the reader does; otherwise a user could choose a value that
    // another machine would refuse when fetching it.
    quorvel::SettingsComponent panel;
    EXPECT_EQ(panel.getPreBeatsSlider().getMinimum(), quorvel::kFewestPreBeats);
    EXPECT_EQ(panel.getPreBeatsSlider().getMaximum(), quorvel::kMostTransitionBeats);
    EXPECT_EQ(panel.getPostBeatsSlider().getMinimum(), quorvel::kFewestPostBeats);
    EXPECT_EQ(panel.getPostBeatsSlider().getMaximum(), quorvel::kMostTransitionBeats);
    EXPECT_EQ(panel.getLoudnessTargetSlider().getMinimum(), quorvel::kLowestLoudnessTarget);
    EXPECT_EQ(panel.getLoudnessTargetSlider().getMaximum(), quorvel::kHighestLoudnessTarget);
}

}  // namespace
