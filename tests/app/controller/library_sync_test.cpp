// The cloud sync's policy without a window: a catalogue, a settings file, a
// real Secret Service (run inside scripts/with-keyring) and a scripted
// service that gives every request the same answer and shows what it was
// asked. When a change goes up, which fetched record is taken, where the
// token is kept, what a refused token and a failing service leave behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>

#include "app/support/audio_fixtures.h"
#include "app/support/view_test_support.h"
#include "app/sync/scripted_service.h"
#include "controller/LibrarySync.h"
#include "media/AudioFormats.h"
#include "media/DecodeFile.h"
#include "shell/SettingsFile.h"
#include "sync/CredentialStore.h"
#include "ui/theme/Zh.h"

namespace qt = quorvel::test;
using quorvel::LibrarySync;
using quorvel::zh;

namespace {

// Past the push delay of a change made just now.
juce::Time afterThePushDelay() {
    // Passed to pushPendingChanges as the present time, so a change made just now counts as rested
    // without the test waiting out the delay.
    return juce::Time::getCurrentTime() + LibrarySync::pushDelay + juce::RelativeTime::milliseconds(50);
}

// The condition never holds, so messages run for the whole time; tests use it to give an unwanted
// request the chance to arrive.
void runMessagesFor(int ms) {
    qt::runMessagesUntil([] { return false; }, ms);
}

// The catalogue, settings, mix and service last for a whole test, while start() replaces the sync
// and clears the reports. A test can thus play several runs of the program one after another, but
// requests and stored tokens carry over between them.
class LibrarySyncPolicy : public ::testing::Test {
protected:
    LibrarySyncPolicy() {
        const juce::File home = scratch.file("home");
        home.createDirectory();
        // Set before the storage parameters, so that the settings file falls inside the scratch
        // home.
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        properties.setStorageParameters(quorvel::settingsFileOptions());
        quorvel::registerAudioFormats(formats);
        juce::String error;
        // The keyring outlives a test, and a token left there would sign the next one in at start.
        // The result is ignored because usually there is nothing to remove.
        quorvel::CredentialStore(settingsFile()).remove("sync/token", error);
    }

    // Checked here because a constructor cannot use ASSERT, which returns from the function it
    // stands in.
    void SetUp() override { ASSERT_TRUE(service.started()); }

    juce::PropertiesFile& settings() { return *properties.getUserSettings(); }
    juce::File settingsFile() { return settings().getFile(); }

    // A sync as the window starts it, pointed at the scripted service, with
    // `oldToken` left in the settings file by an older version; its reports
    // recorded from here on. Returns once the keyring has answered.
    LibrarySync& start(const std::string& oldToken = {}) {
        // The old sync goes first, so that no late answer of its own reaches the fresh reports.
        // Any reference returned by an earlier start() is dead from here on.
        sync.reset();
        reports = {};
        settings().setValue("sync/baseUrl", juce::String(service.url()));
        // An empty token writes nothing, so the sync then signs in from what the credential store
        // holds, if anything.
        if (!oldToken.empty()) settings().setValue("sync/token", juce::String(oldToken));
        // Saved to disk so that the old token really lies in the file, where the move into the
        // store has to remove it.
        settings().saveIfNeeded();
        sync = std::make_unique<LibrarySync>(catalogue, mix, settings());
        // The callbacks are attached between construction and start(), because start() can already
        // report a restored sign-in.
        sync->onSignedIn = [this](const std::string& email, const std::string&) {
            reports.signedIn = true;
            reports.email = email;
        };
        sync->onSignedOut = [this] { reports.signedIn = false; };
        sync->onStatus = [this](const juce::String& text) { reports.status = text; };
        sync->onSyncStatus = [this](const juce::String& text) { reports.syncStatuses.add(text); };
        sync->onSyncFailed = [this](const juce::String& notice) { reports.notice = notice; };
        sync->onLibraryAdopted = [this] { ++reports.librariesAdopted; };
        sync->onSettingsAdopted = [this](const quorvel::MixSettings&) { ++reports.settingsAdopted; };
        sync->start();
        // An EXPECT, since ASSERT cannot be used in a function that returns a value; a keyring
        // that does not answer fails the test but still yields the sync.
        EXPECT_TRUE(keyringSettles());
        return *sync;
    }

    bool keyringSettles() {
        return qt::runMessagesUntil([&] { return !sync->isKeyringBusy(); }, 20000);
    }

    // What the credential store holds once the sync's own calls are done.
    std::string keptToken() {
        // The sync's own keyring calls must finish first, or the store could be read before a new
        // token is saved or a refused one removed. The token is then read through a separate store
        // object, not from the sync's memory. A missing token must load as an empty string without
        // an error.
        EXPECT_TRUE(keyringSettles());
        std::string token;
        juce::String error;
        EXPECT_TRUE(quorvel::CredentialStore(settingsFile()).load("sync/token", token, error)) << error;
        return token;
    }

    // Requests the service saw so far, by method and path under its API base.
    int requests(const std::string& method, const std::string& path) const {
        // Counts over the whole test, earlier syncs included, so tests with several starts compare
        // with a count taken before.
        int n = 0;
        for (const qt::SeenRequest& r : service.seen()) n += r.method == method && r.path == "/api/" + path;
        return n;
    }

    // The body of the last such request; empty when none came.
    std::string bodyOf(const std::string& method, const std::string& path) const {
        std::string body;
        for (const qt::SeenRequest& r : service.seen())
            if (r.method == method && r.path == "/api/" + path) body = r.body;
        return body;
    }

    // The reports keep each sync text since the last start(), so one that was quickly replaced by
    // another is still found.
    bool syncStatusShown(const juce::String& text) {
        return qt::runMessagesUntil([&] { return reports.syncStatuses.contains(text); }, 20000);
    }

    // One second of a stereo sine. It goes straight into the catalogue, so the sync does not hear
    // of it until a test calls libraryChanged().
    void importTone(const juce::String& name) {
        const juce::File file = scratch.file(name);
        ASSERT_TRUE(qt::writeWav(file, qt::sine(220.0, 44100.0, 44100, 2), 44100.0));
        juce::String error;
        ASSERT_TRUE(catalogue.importFile(file, error)) << error;
    }

    // What the sync told the window since it started.
    struct Reports {
        bool signedIn = false;
        std::string email;
        juce::String status;
        juce::StringArray syncStatuses;
        juce::String notice;
        int librariesAdopted = 0;
        int settingsAdopted = 0;
    };

    // Members are destroyed in reverse order, so the sync goes first, while the catalogue, the mix
    // and the settings it was built on, and the reports its callbacks write to, still exist.
    qt::ScratchFolder scratch;
    juce::ApplicationProperties properties;
    juce::AudioFormatManager formats;
    quorvel::Catalogue catalogue{formats};
    quorvel::MixPlayback playback{quorvel::decoderAtEngineRate(formats)};
    quorvel::ActiveMixSettings mix{playback};
    qt::ScriptedService service;
    Reports reports;
    std::unique_ptr<LibrarySync> sync;
};

TEST_F(LibrarySyncPolicy, AChangeGoesUpOnceItHasRestedForThePushDelay) {
    service.answer(200, R"({"code":0,"updatedAt":77})");
    importTone("kept.wav");
    LibrarySync& s = start("kept-token");
    ASSERT_TRUE(s.isSignedIn());

    // Taken before the changes are marked, so the first push, 50 ms short of the delay from here,
    // is certain to be too early for both of them.
    const juce::Time changedAt = juce::Time::getCurrentTime();
    s.libraryChanged();
    s.settingsChanged();
    s.pushPendingChanges(changedAt + LibrarySync::pushDelay - juce::RelativeTime::milliseconds(50));
    runMessagesFor(300);
    EXPECT_TRUE(service.seen().empty()) << "nothing goes up before the delay";

    s.pushPendingChanges(afterThePushDelay());
    // The service's stamp becomes the local one for both records, which also marks the moment both
    // answers have been handled.
    ASSERT_TRUE(qt::runMessagesUntil([&] { return s.libraryUpdatedAt() == 77 && s.settingsUpdatedAt() == 77; }));
    EXPECT_EQ(requests("POST", "library"), 1);
    EXPECT_EQ(requests("POST", "settings"), 1);
    for (const qt::SeenRequest& r : service.seen()) {
        EXPECT_EQ(r.authorization, "Bearer kept-token") << r.path;
        // The scratch folder's own path is the start of the imported file's full path, so finding
        // it in a body would mean a local path was sent.
        EXPECT_EQ(r.body.find(scratch.file("").getFullPathName().toStdString()), std::string::npos)
            << "no local path goes up: " << r.body;
    }
    EXPECT_NE(bodyOf("POST", "library").find(R"("fileName": "kept.wav")"), std::string::npos)
        << "the catalogue goes up by file name: " << bodyOf("POST", "library");
    // The stamps are also written to the settings, from where the next run takes them to compare
    // with the cloud's.
    EXPECT_EQ(settings().getValue("sync/libUpdatedAt"), "77");
    EXPECT_EQ(settings().getValue("sync/setUpdatedAt"), "77");
    EXPECT_TRUE(syncStatusShown(zh("曲库已同步到云端")));
    EXPECT_TRUE(syncStatusShown(zh("设置已同步到云端")));

    s.pushPendingChanges(afterThePushDelay());
    runMessagesFor(300);
    // One library push and one settings push; a change still pending after its success would have
    // gone up again just now.
    EXPECT_EQ(service.seen().size(), 2u) << "a change goes up once";
}

TEST_F(LibrarySyncPolicy, AChangeMadeWhileSignedOutIsDropped) {
    LibrarySync& s = start();
    ASSERT_FALSE(s.isSignedIn());
    s.libraryChanged();
    s.settingsChanged();
    // The delay is already past, so it is the missing sign-in, not the waiting time, that holds
    // the changes back.
    s.pushPendingChanges(afterThePushDelay());
    runMessagesFor(300);
    EXPECT_TRUE(service.seen().empty());
}

// Both records were last taken at 500. The answer to every request carries
// a track of its own and a settings record, stamped `cloudStamp`.
TEST_F(LibrarySyncPolicy, AFetchedRecordIsTakenWhenNewerAndTheLibraryAlwaysAfterASignIn) {
    struct Case {
        const char* when;
        bool bySignIn;
        juce::int64 cloudStamp;
        bool libraryTaken;
        bool settingsTaken;
    };
    // The local stamps are 500, so 400 is older and 600 newer. An equal stamp counts as not newer,
    // and the sign-in cases show that only the library ignores the comparison.
    const Case cases[] = {
        {"a sign-in takes an older library as the base, not older settings", true, 400, true, false},
        {"a sign-in takes newer settings", true, 600, true, true},
        {"a sync leaves an older library", false, 400, false, false},
        {"a sync leaves a library of the same stamp", false, 500, false, false},
        {"a sync takes a newer library and newer settings", false, 600, true, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.when);
        // Each case's own, so one taken earlier cannot pass for this one's.
        const std::string name = "cloud " + std::to_string(i) + ".wav";
        // Gives 10, 12, 14, 16 and 18 for the five cases, so a value adopted in one cannot be
        // mistaken for another's.
        const int preBeats = 10 + 2 * static_cast<int>(i);
        // The replacement is case-sensitive, so NAME and BEATS are filled in while the keys
        // fileName and preBeats stay as they are.
        const juce::String answer =
            juce::String(R"({"code":0,"token":"fresh-token","user":{"email":"dj@example.org","nickname":"DJ"},)"
                         R"("updatedAt":STAMP,"tracks":[{"fileName":"NAME","title":"From the cloud","bpm":120}],)"
                         R"("settings":{"preBeats":BEATS}})")
                .replace("STAMP", juce::String(c.cloudStamp))
                .replace("NAME", juce::String(name))
                .replace("BEATS", juce::String(preBeats));
        service.answer(200, answer.toStdString());
        juce::String error;
        // Puts the mix back to its defaults, clearing the beats an earlier case adopted.
        ASSERT_TRUE(mix.set({}, error)) << error;
        // Set before start(), so the new sync finds 500 for both records and not the stamps the
        // previous case left.
        settings().setValue("sync/libUpdatedAt", "500");
        settings().setValue("sync/setUpdatedAt", "500");
        // Earlier cases have fetched settings too, so the wait below is for one fetch more than
        // were seen before this start.
        const int settingsFetches = requests("GET", "settings");
        LibrarySync& s = start(c.bySignIn ? "" : "kept-token");
        if (c.bySignIn) {
            s.signInByPassword("dj@example.org", "a password");
            ASSERT_TRUE(syncStatusShown(zh("曲库已同步")));
            ASSERT_TRUE(qt::runMessagesUntil([&] { return requests("GET", "settings") > settingsFetches; }));
            runMessagesFor(500);  // for the settings record's answer
            EXPECT_EQ(s.libraryUpdatedAt(), c.cloudStamp) << "the cloud's library is the base, stamp and all";
            EXPECT_EQ(s.settingsUpdatedAt(), c.settingsTaken ? c.cloudStamp : 500);
        } else {
            // A record that is not taken leaves no sign of its own to wait for. The push that
            // follows each fetch does, so once both pushes are reported the choice has been made.
            s.syncNow();
            // Both records go back, taken or not.
            ASSERT_TRUE(syncStatusShown(zh("曲库已同步到云端")));
            ASSERT_TRUE(syncStatusShown(zh("设置已同步到云端")));
        }
        // The catalogue is shared by all the cases and keeps earlier tracks, so the search is for
        // this case's own file name.
        const bool libraryTaken = std::any_of(catalogue.tracks().begin(), catalogue.tracks().end(),
                                              [&](const quorvel::TrackMeta& t) { return t.fileName == name; });
        EXPECT_EQ(libraryTaken, c.libraryTaken);
        EXPECT_EQ(reports.librariesAdopted, c.libraryTaken ? 1 : 0);
        // Compares the outcome with the flag, so a case that should not take the settings fails if
        // the cloud's beats turn up.
        EXPECT_EQ(mix.get().preBeats == preBeats, c.settingsTaken);
        EXPECT_EQ(reports.settingsAdopted, c.settingsTaken ? 1 : 0);
        if (c.settingsTaken) {
            // Adopted settings reach the stored settings as well as the running mix, so they
            // survive a restart.
            EXPECT_EQ(settings().getValue("mix/preBeats"), juce::String(preBeats));
        }
    }
}

TEST_F(LibrarySyncPolicy, TheSignInTokenIsKeptInTheCredentialStoreNeverInTheSettingsFile) {
    service.answer(200, R"({"code":0,"token":"fresh-token","expiresAt":1700000000,)"
                        R"("user":{"email":"dj@example.org","nickname":"DJ"}})");
    LibrarySync& s = start();
    EXPECT_FALSE(reports.signedIn);
    s.signInByPassword("dj@example.org", "a password");
    ASSERT_TRUE(qt::runMessagesUntil([&] { return reports.signedIn; }));
    EXPECT_EQ(reports.status, zh("登录成功，正在同步…"));
    // Waits for the store to finish, so the status checked next is the one left after the token
    // was saved.
    EXPECT_EQ(keptToken(), "fresh-token");
    EXPECT_EQ(reports.status, zh("登录成功，正在同步…")) << "the store took it: nothing to tell";
    // Reads the file from disk, not the settings in memory.
    EXPECT_FALSE(settingsFile().loadFileAsString().contains("fresh-token"));
    EXPECT_EQ(settings().getValue("sync/email"), "dj@example.org");

    // The next run signs in from the store.
    LibrarySync& next = start();
    // This start was given no token, so the one in use came from the credential store, while the
    // email came from the settings.
    EXPECT_TRUE(reports.signedIn);
    EXPECT_EQ(reports.email, "dj@example.org");
    EXPECT_EQ(next.getClient().token, "fresh-token");
}

TEST_F(LibrarySyncPolicy, AnOldTokenInTheSettingsFileMovesIntoTheCredentialStoreAtStart) {
    settings().setValue("sync/email", "dj@example.org");
    LibrarySync& s = start("old-plain-token");
    EXPECT_TRUE(reports.signedIn);
    EXPECT_EQ(reports.email, "dj@example.org");
    EXPECT_EQ(s.getClient().token, "old-plain-token");
    // Gone from the settings in memory, and by the next check from the file on disk, so that no
    // later save can write it back.
    EXPECT_FALSE(settings().containsKey("sync/token"));
    EXPECT_FALSE(settingsFile().loadFileAsString().contains("old-plain-token"));
    EXPECT_EQ(keptToken(), "old-plain-token");
    // Joining the texts shows that this was the only one reported; a failure to move the token
    // would have added to it or replaced it.
    EXPECT_EQ(reports.syncStatuses.joinIntoString("|"), zh("已恢复上次登录（token 未验证，同步时以服务端为准）"));
    EXPECT_TRUE(service.seen().empty()) << "the token is not checked until a sync";
}

// The ways a signed-in machine meets the service, with a setting to push.
struct Trigger {
    const char* what;
    std::function<void(LibrarySync&)> act;
    const char* failureShown;  // on the sync line when the service fails
    const char* retried;       // the push made again after the delay; null: none
};

// The three differ in where the failure is met: the sync meets it on its first fetch of the
// library, the other two on the push of their own record. Each failure therefore has its own text,
// and only the pushes have a change to send again.
const Trigger kTriggers[] = {
    {"a sync", [](LibrarySync& s) { s.syncNow(); }, "拉取云端曲库失败，已保存在本机，稍后重试", nullptr},
    {"a library push",
     [](LibrarySync& s) {
         s.libraryChanged();
         s.pushPendingChanges(afterThePushDelay());
     },
     "推送曲库失败，已保存在本机，稍后重试", "library"},
    {"a settings push",
     [](LibrarySync& s) {
         s.settingsChanged();
         s.pushPendingChanges(afterThePushDelay());
     },
     "推送设置失败，已保存在本机，稍后重试", "settings"},
};

TEST_F(LibrarySyncPolicy, ARefusedTokenSignsOutAndKeepsTheLibraryAndTheAccountNames) {
    importTone("kept.wav");
    // The service gives this answer to any request, so whichever one a trigger sends first is
    // refused.
    service.answer(401, R"({"code":401,"message":"token expired"})");
    for (const Trigger& t : kTriggers) {
        SCOPED_TRACE(t.what);
        // Written again for each trigger, so the check that the names survive does not rest on
        // what the round before left.
        settings().setValue("sync/email", "dj@example.org");
        settings().setValue("sync/nickname", zh("夜班"));
        LibrarySync& s = start("refused-token");
        ASSERT_TRUE(reports.signedIn);
        t.act(s);
        // start() cleared the reports, so this text cannot be left over from the previous trigger.
        ASSERT_TRUE(qt::runMessagesUntil([&] {
            return reports.status == zh("登录已过期，请重新登录（本地曲库不受影响）");
        })) << reports.status;
        EXPECT_FALSE(reports.signedIn);
        EXPECT_FALSE(s.isSignedIn());
        // The refused token has to leave the store too, or the next start would sign in with it
        // again.
        EXPECT_TRUE(keptToken().empty());
        EXPECT_EQ(settings().getValue("sync/email"), "dj@example.org");
        EXPECT_EQ(settings().getValue("sync/nickname"), zh("夜班"));
        // Signing out touches neither the track nor its missing mark; the import was made once,
        // before the loop, and must outlast all the rounds.
        ASSERT_EQ(catalogue.tracks().size(), 1u);
        EXPECT_EQ(catalogue.tracks()[0].fileName, "kept.wav");
        EXPECT_FALSE(catalogue.tracks()[0].missing);
        EXPECT_TRUE(reports.notice.isEmpty()) << "told as a sign-in to renew, not as a failed sync";
    }
}

TEST_F(LibrarySyncPolicy, AFailingServiceIsToldKeepsTheSignInAndRetriesTheChange) {
    importTone("kept.wav");
    service.answer(500, R"({"code":500,"message":"boom"})");
    for (const Trigger& t : kTriggers) {
        SCOPED_TRACE(t.what);
        LibrarySync& s = start("kept-token");
        t.act(s);
        // On failure the message lists the texts that did arrive, which shows how far the sync
        // came.
        ASSERT_TRUE(syncStatusShown(zh(t.failureShown))) << reports.syncStatuses.joinIntoString("|");
        EXPECT_EQ(reports.notice, zh("云端同步失败，已保存在本机"));
        EXPECT_TRUE(reports.signedIn) << "a failure signs nobody out";
        EXPECT_TRUE(s.isSignedIn());
        // A server error says nothing about the token, so it stays in the store and the retry
        // below can use it.
        EXPECT_EQ(keptToken(), "kept-token");
        EXPECT_EQ(catalogue.tracks().size(), 1u);
        // A plain sync has no push of its own to repeat, so its round ends here.
        if (t.retried == nullptr) continue;
        // Includes the push that has just failed, so the retry must bring exactly one more.
        const int pushes = requests("POST", t.retried);
        // The real present time is passed here: the failed change has to rest for the delay again,
        // or a failing service would be asked at each call.
        s.pushPendingChanges(juce::Time::getCurrentTime());
        runMessagesFor(300);
        EXPECT_EQ(requests("POST", t.retried), pushes) << "not before the delay";
        s.pushPendingChanges(afterThePushDelay());
        EXPECT_TRUE(qt::runMessagesUntil([&] { return requests("POST", t.retried) == pushes + 1; }))
            << "pending again after the failure";
    }
}

}  // namespace
