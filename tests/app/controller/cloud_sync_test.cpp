// The window's cloud sync with the project's own sync service on loopback
// and a real Secret Service (run inside scripts/with-keyring): two machines
// on one account, a refused token, a service that is down or broken, and
// where the sign-in token is kept.
#include <gtest/gtest.h>

#include "app/support/view_test_support.h"
#include "app/sync/scripted_service.h"
#include "app/sync/synced_machine.h"
#include "server/sync_service.h"
#include "sync/CredentialStore.h"
#include "ui/theme/Zh.h"

namespace qt = quorvel::test;
using quorvel::zh;

namespace {

// gtest builds a new fixture for each test, so no test sees the accounts or files of another. The
// service is declared after the scratch folder and is therefore destroyed before it. The machines
// are locals of the test bodies and are gone before either.
class CloudSync : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so a service that did not start is
    // reported once, with its own error, and not as a string of timeouts.
    void SetUp() override { ASSERT_TRUE(service.started()) << service.startError(); }

    // Signs in with the code the service wrote to its log, as a user would.
    void signInByCode(qt::SyncedMachine& m, const std::string& email, const std::string& nickname = "DJ") {
        // A fatal assertion leaves only this helper, not the test that called it: the test goes on
        // to its own waits.
        ASSERT_TRUE(m.signInByCode(service, email, nickname));
        // With the default nickname the text reads 已登录：DJ（address）. The nickname may be Chinese,
        // so its bytes go through fromUTF8; a plain char pointer would be taken as ASCII.
        EXPECT_EQ(m.panel().getAccountText(),
                  zh("已登录：") + juce::String::fromUTF8(nickname.c_str()) + zh("（") + email + zh("）"));
    }

    // What the keyring holds once the window's own calls to it are done.
    std::string storedToken(qt::SyncedMachine& m) {
        // The window saves and removes its token in the background. Reading before those calls are
        // done could return the state from before them.
        EXPECT_TRUE(m.keyringSettles());
        std::string token;
        juce::String error;
        // An account with no token kept is not an error: load is expected to succeed and leave the
        // string empty, which the sign-out tests rely on.
        EXPECT_TRUE(quorvel::CredentialStore(m.settingsFile()).load("sync/token", token, error)) << error;
        return token;
    }

    // Runs the window until its pushes have reached the service.
    static bool pushedSince(quorvel::MainComponent& w, juce::int64 lib, juce::int64 set) {
        // Both stamps have to pass the given ones, strictly. Pass 0, 0 for a first sync; otherwise
        // read the stamps before making the change. A change to the settings alone does not
        // satisfy this, since the library's stamp has to move too. The result is false when the
        // wait runs out.
        return qt::runMessagesUntil([&] {
            return w.getServices().librarySync.libraryUpdatedAt() > lib &&
                   w.getServices().librarySync.settingsUpdatedAt() > set;
        });
    }

    qt::ScratchFolder scratch;
    sync_test::SyncService service;
};

// One account goes through three openings: a fills the empty cloud, b merges it with a file of its
// own and changes a setting, then a returns and fetches that change. Each machine is closed before
// the next opens, so what arrives can only have come through the service.
TEST_F(CloudSync, ChangesOnOneMachineArriveOnTheOtherAfterItsSync) {
    const std::string email = sync_test::freshEmail("two-machines");
    qt::SyncedMachine a(scratch.file("a"));
    quorvel::MainComponent& wa = a.open(service.url());
    ASSERT_TRUE(a.importTone("shared.wav", 220.0));
    ASSERT_TRUE(a.importTone("only-on-a.wav", 330.0));

    // First sign-in with an empty cloud: this machine's catalogue and
    // settings become the cloud's.
    signInByCode(a, email, "小明");
    ASSERT_TRUE(pushedSince(wa, 0, 0)) << a.panel().getSyncStatusText();
    const std::string token = storedToken(a);
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(token, wa.getServices().librarySync.getClient().token);

    quorvel::MixSettings changed = wa.getServices().mix.get();
    changed.preBeats = 12;
    changed.transitionType = "echo";
    // Read before the two changes below. Read after them, the stamps might already include the
    // pushes, and the wait would look for a further one that never comes.
    juce::int64 lib = wa.getServices().librarySync.libraryUpdatedAt(),
                set = wa.getServices().librarySync.settingsUpdatedAt();
    wa.onSettingsChanged(changed);
    // The settings change moves one stamp and this calibration the other, which is why the wait
    // needs both. The 2.5 is the nudge that b is checked for after its sync.
    wa.onApplyCalibration(wa.getServices().catalogue.tracks()[0].identity(), 0.015, 1.0, 2.5, 1);
    ASSERT_TRUE(pushedSince(wa, lib, set)) << "the debounced pushes";
    EXPECT_FALSE(a.settingsText().contains(juce::String(token))) << "the token never enters the settings file";
    EXPECT_EQ(a.settings().getValue("sync/email"), juce::String(email));
    // The stamp is kept in the settings file as decimal text, so the next start knows which state
    // of the library it last synced.
    EXPECT_EQ(a.settings().getValue("sync/libUpdatedAt"),
              juce::String(wa.getServices().librarySync.libraryUpdatedAt()));
    a.close();

    // The second machine has one of the files: it takes the cloud's
    // metadata for it and a placeholder for the other.
    qt::SyncedMachine b(scratch.file("b"));
    quorvel::MainComponent& wb = b.open(service.url());
    // The tone differs from the one on a (440 Hz against 220), yet the sync must still see one
    // track: the catalogue ends with two entries, not three.
    ASSERT_TRUE(b.importTone("shared.wav", 440.0, 2.0));
    // Taken before the sign-in, because the merge could replace the entry's path with the one from
    // a.
    const std::string localPath = wb.getServices().catalogue.tracks()[0].id;
    signInByCode(b, email);
    // Settings and library arrive separately, so each gets a wait of its own before anything is
    // compared.
    ASSERT_TRUE(qt::runMessagesUntil([&] { return wb.getServices().mix.get().preBeats == 12; }));
    ASSERT_TRUE(qt::runMessagesUntil([&] { return wb.getServices().catalogue.tracks().size() == 2; }));
    EXPECT_EQ(wb.getServices().mix.get().transitionType, "echo");
    EXPECT_EQ(b.settings().getValue("mix/preBeats"), "12");
    const quorvel::TrackMeta& shared = wb.getServices().catalogue.tracks()[0];
    EXPECT_EQ(shared.id, localPath) << "the file here stays the track's file";
    EXPECT_FALSE(shared.missing);
    EXPECT_TRUE(shared.features.calibration.manual);
    EXPECT_DOUBLE_EQ(shared.features.calibration.nudge_ms, 2.5);
    EXPECT_TRUE(wb.getServices().catalogue.tracks()[1].missing);
    // A placeholder has no file on this machine, so its id, which is otherwise the local path,
    // stays empty and only the file name tells what it is.
    EXPECT_TRUE(wb.getServices().catalogue.tracks()[1].id.empty());
    EXPECT_EQ(wb.getServices().catalogue.tracks()[1].fileName, "only-on-a.wav");

    changed = wb.getServices().mix.get();
    changed.postBeats = 10;
    // This is the stamp after b took the cloud's settings, so only b's own push can exceed it.
    set = wb.getServices().librarySync.settingsUpdatedAt();
    wb.onSettingsChanged(changed);
    ASSERT_TRUE(qt::runMessagesUntil([&] { return wb.getServices().librarySync.settingsUpdatedAt() > set; }));
    b.close();

    // Back on the first machine: signed in from the stored token, and the
    // manual sync brings the other machine's change.
    quorvel::MainComponent& again = a.open();
    EXPECT_TRUE(a.panel().isLoggedIn());
    EXPECT_EQ(a.panel().getSyncStatusText(), zh("已恢复上次登录（token 未验证，同步时以服务端为准）"));
    // Still the count a had when it closed. The 10 set on b must not be here yet, or the wait
    // after the button would prove nothing about the manual sync.
    EXPECT_EQ(again.getServices().mix.get().postBeats, 6);
    ASSERT_TRUE(a.press("syncNowButton"));
    ASSERT_TRUE(qt::runMessagesUntil([&] { return again.getServices().mix.get().postBeats == 10; }));
    EXPECT_EQ(again.getServices().mix.get().preBeats, 12);
    EXPECT_EQ(again.getSettingsPanel().currentSettings().postBeats, 10) << "the panel shows what was applied";
}

// The engine and the panel take no beats after the window; a machine that
// refused them used to push its own count back over them.
TEST_F(CloudSync, NoBeatsAfterTheWindowChosenOnOneMachineReachTheOtherAndStay) {
    const std::string email = sync_test::freshEmail("post-beats-zero");
    qt::SyncedMachine a(scratch.file("a"));
    quorvel::MainComponent& wa = a.open(service.url());
    signInByCode(a, email);
    ASSERT_TRUE(qt::runMessagesUntil([&] { return wa.getServices().librarySync.settingsUpdatedAt() > 0; }));
    quorvel::MixSettings fewest = wa.getServices().mix.get();
    // Both counts differ from what a new machine starts with (postBeats is 6 there), so seeing 2
    // and 0 on b shows that they came from the cloud.
    fewest.preBeats = 2;
    fewest.postBeats = 0;
    juce::int64 set = wa.getServices().librarySync.settingsUpdatedAt();
    wa.onSettingsChanged(fewest);
    ASSERT_TRUE(qt::runMessagesUntil([&] { return wa.getServices().librarySync.settingsUpdatedAt() > set; }));
    a.close();

    qt::SyncedMachine b(scratch.file("b"));
    quorvel::MainComponent& wb = b.open(service.url());
    signInByCode(b, email);
    EXPECT_TRUE(qt::runMessagesUntil([&] { return wb.getServices().mix.get().postBeats == 0; }))
        << "the other machine takes it";
    EXPECT_EQ(wb.getServices().mix.get().preBeats, 2);
    EXPECT_EQ(wb.getSettingsPanel().currentSettings().postBeats, 0);
    set = wb.getServices().librarySync.settingsUpdatedAt();
    ASSERT_TRUE(b.press("syncNowButton"));
    ASSERT_TRUE(qt::runMessagesUntil([&] { return wb.getServices().librarySync.settingsUpdatedAt() > set; }))
        << "its sync pushes back";
    // Asks the service directly, with b's token, because b's window could show 0 while having
    // pushed something else. Had b kept its own 6, this would read 6.
    const sync_test::Answer cloud =
        sync_test::call(service, "GET", "settings", "", wb.getServices().librarySync.getClient().token);
    EXPECT_EQ(cloud.body["settings"]["postBeats"], 0) << cloud.raw;
    b.close();

    quorvel::MainComponent& again = a.open();
    ASSERT_TRUE(a.press("syncNowButton"));
    // The stamp compared with is still the one b had before its push, so a gets past it only by
    // syncing after that push.
    ASSERT_TRUE(qt::runMessagesUntil([&] { return again.getServices().librarySync.settingsUpdatedAt() > set; }));
    EXPECT_EQ(again.getServices().mix.get().postBeats, 0) << "the first machine keeps its choice";
}

// A record from a newer version elsewhere, with a kind and a count this one
// does not know: what it can take it takes, and neither its sync nor its
// debounce writes its own values over the rest.
TEST_F(CloudSync, ASettingThisMachineCannotTakeStaysInTheCloudUntouched) {
    const std::string email = sync_test::freshEmail("newer-version");
    // This sign-in goes straight to the service without a window and plays the other device. Its
    // token stays separate from the one b gets.
    const sync_test::Answer elsewhere = sync_test::signInByCode(service, email);
    ASSERT_EQ(elsewhere.status, 200) << elsewhere.raw;
    const std::string otherToken = elsewhere.body["token"];
    // Three values can be taken (autoDJ, pitchLock, preBeats 12) and two cannot (the kind "warp"
    // and a postBeats of 48), so one record shows both outcomes.
    const std::string record =
        R"({"transitionType":"warp","autoDJ":true,"pitchLock":false,"preBeats":12,"postBeats":48})";
    ASSERT_EQ(sync_test::call(service, "POST", "settings", R"({"settings":)" + record + "}", otherToken).status, 200);
    const auto cloudSettings = [&] { return sync_test::call(service, "GET", "settings", "", otherToken).body; };
    // The whole answer is kept, its updatedAt included. Comparing it later therefore also catches
    // a push that wrote back identical values, since that would move the stamp.
    const nlohmann::json before = cloudSettings();

    qt::SyncedMachine b(scratch.file("b"));
    quorvel::MainComponent& wb = b.open(service.url());
    // Gives the library something to sync. Its stamp is what shows below that the manual sync ran,
    // as the settings' stamp has to stand still.
    ASSERT_TRUE(b.importTone("kept.wav", 220.0));
    signInByCode(b, email);
    ASSERT_TRUE(qt::runMessagesUntil([&] { return wb.getServices().mix.get().preBeats == 12; }));
    const quorvel::MixSettings taken = wb.getServices().mix.get();
    EXPECT_TRUE(taken.autoDJ);
    EXPECT_FALSE(taken.pitchLock);
    // "structure" and the 6 below are what b had before the sync: a refused field keeps its local
    // value while its neighbours are applied.
    EXPECT_EQ(taken.transitionType.toStdString(), "structure") << "an unknown kind is not taken";
    EXPECT_EQ(taken.postBeats, 6) << "nor a count the engine refuses";
    EXPECT_EQ(wb.getServices().librarySync.settingsUpdatedAt(), before["updatedAt"].get<juce::int64>())
        << "the record counts as taken";

    const juce::int64 lib = wb.getServices().librarySync.libraryUpdatedAt();
    ASSERT_TRUE(b.press("syncNowButton"));
    ASSERT_TRUE(qt::runMessagesUntil([&] { return wb.getServices().librarySync.libraryUpdatedAt() > lib; }))
        << "the library still syncs";
    // Long enough for the debounce to have pushed anything marked.
    qt::runMessagesUntil([] { return false; }, 2500);
    EXPECT_EQ(cloudSettings(), before);
    EXPECT_EQ(wb.getServices().librarySync.settingsUpdatedAt(), before["updatedAt"].get<juce::int64>());

    // A change made here is the user's: it goes up.
    quorvel::MixSettings changed = wb.getServices().mix.get();
    // The cloud holds 12, so 16 is a real change and marks the settings for pushing, unlike the
    // values that were merely taken from the record.
    changed.preBeats = 16;
    wb.onSettingsChanged(changed);
    ASSERT_TRUE(qt::runMessagesUntil(
        [&] { return wb.getServices().librarySync.settingsUpdatedAt() > before["updatedAt"].get<juce::int64>(); }));
    EXPECT_EQ(cloudSettings()["settings"]["preBeats"], 16);
}

TEST_F(CloudSync, ARefusedTokenSignsOutAndKeepsTheAccountNamesAndTheLibrary) {
    qt::SyncedMachine a(scratch.file("a"));
    quorvel::MainComponent& w = a.open(service.url());
    ASSERT_TRUE(a.importTone("kept.wav", 220.0));
    signInByCode(a, sync_test::freshEmail("revoked"), "夜班");
    ASSERT_TRUE(pushedSince(w, 0, 0));
    const std::string token = w.getServices().librarySync.getClient().token;
    // The window is not told of this. It still believes in its token until the service refuses the
    // next request that carries it.
    ASSERT_EQ(sync_test::call(service, "POST", "auth/logout", "{}", token).status, 200) << "revoked elsewhere";

    quorvel::MixSettings changed = w.getServices().mix.get();
    // Flipped, not set to a fixed value, so it is a change whatever the setting was, and the push
    // that meets the refusal is certain to be sent.
    changed.autoDJ = !changed.autoDJ;
    w.onSettingsChanged(changed);
    ASSERT_TRUE(a.statusBecomes(zh("登录已过期，请重新登录（本地曲库不受影响）")));
    EXPECT_FALSE(a.panel().isLoggedIn());
    EXPECT_TRUE(w.getServices().librarySync.getClient().token.empty());
    EXPECT_TRUE(storedToken(a).empty());
    // Unlike a sign-out by the user, an expired one removes only the token; the nickname and
    // address stay in the settings file.
    EXPECT_EQ(a.settings().getValue("sync/nickname"), zh("夜班"));
    EXPECT_TRUE(a.settings().containsKey("sync/email"));
    EXPECT_EQ(w.getServices().catalogue.tracks().size(), 1u);
    a.close();
    a.open();
    EXPECT_FALSE(a.panel().isLoggedIn()) << "nothing left to restore";
}

TEST_F(CloudSync, SigningOutForgetsTheAccountButNotTheLibrary) {
    qt::SyncedMachine a(scratch.file("a"));
    quorvel::MainComponent& w = a.open(service.url());
    ASSERT_TRUE(a.importTone("kept.wav", 220.0));
    signInByCode(a, sync_test::freshEmail("logout"));
    ASSERT_TRUE(pushedSince(w, 0, 0));
    ASSERT_TRUE(a.press("logoutButton"));
    ASSERT_TRUE(a.statusBecomes(zh("已退出登录，本地曲库保留")));
    EXPECT_FALSE(a.panel().isLoggedIn());
    EXPECT_TRUE(storedToken(a).empty());
    // Asks for the key itself, because a key left behind with an empty value would pass a check of
    // its value.
    for (const char* key : {"sync/token", "sync/email", "sync/nickname", "sync/expiresAt"})
        EXPECT_FALSE(a.settings().containsKey(key)) << key;
    EXPECT_EQ(w.getServices().catalogue.tracks().size(), 1u);
    // The line before checks the catalogue in memory, this one the library file that the next
    // start reads.
    EXPECT_TRUE(quorvel::Catalogue::defaultLibraryFile().loadFileAsString().contains("kept.wav"));
}

TEST_F(CloudSync, AServiceThatGoesDownGivesTheFailureTextsAndTheNoticeLine) {
    qt::SyncedMachine a(scratch.file("a"));
    quorvel::MainComponent& w = a.open(service.url());
    ASSERT_TRUE(a.importTone("kept.wav", 220.0));
    signInByCode(a, sync_test::freshEmail("down"));
    // Everything is pushed before the service stops, so the failures below belong to the calls
    // made after it.
    ASSERT_TRUE(pushedSince(w, 0, 0));
    service.stop();

    ASSERT_TRUE(a.press("syncNowButton"));
    ASSERT_TRUE(a.syncStatusBecomes(zh("拉取云端曲库失败，已保存在本机，稍后重试")));
    // The window's own line carries one general text, while the panel names the step that failed:
    // here the fetching of the library, further down the push of the settings.
    EXPECT_EQ(w.getSyncNoticeText(), zh("云端同步失败，已保存在本机"));
    EXPECT_TRUE(a.panel().isLoggedIn()) << "being offline signs nobody out";

    quorvel::MixSettings changed = w.getServices().mix.get();
    changed.preBeats = 16;
    w.onSettingsChanged(changed);
    // This comes from the debounced push, with no button pressed: the failed manual sync before it
    // does not stop later changes from being tried.
    ASSERT_TRUE(a.syncStatusBecomes(zh("推送设置失败，已保存在本机，稍后重试")));
    EXPECT_EQ(a.settings().getValue("mix/preBeats"), "16") << "kept here";
}

// One answer for the service to give and the status text expected for it. The text is a plain
// UTF-8 literal and goes through zh() where it is compared.
struct BrokenAnswer {
    int status;
    const char* body;
    const char* shown;
};

TEST_F(CloudSync, BrokenAnswersGiveTheirTextsWithoutHoldingUpTheWindow) {
    // With a body that is empty or not JSON, the text names what was wrong with the body, not the
    // status 500. With a readable one, the service's own message is shown.
    const BrokenAnswer answers[] = {
        {500, "", "登录失败：empty response"},
        {500, "<html>Internal Server Error</html>", "登录失败：bad JSON response"},
        {401, R"({"code":401,"message":"密码不对"})", "登录失败：密码不对"},
    };
    qt::ScriptedService broken;
    ASSERT_TRUE(broken.started());
    qt::SyncedMachine a(scratch.file("a"));
    a.open(broken.url());
    a.type("emailEditor", "dj@example.org");
    a.type("passwordEditor", "a password");
    for (const BrokenAnswer& answer : answers) {
        broken.answer(answer.status, answer.body, "text/plain");
        // Held before the button is pressed; otherwise the answer could arrive before the waiting
        // text is checked.
        broken.hold(true);
        ASSERT_TRUE(a.press("passwordLoginButton"));
        EXPECT_EQ(a.panel().getStatusText(), zh("正在登录…"));
        bool windowRuns = false;
        // The callback is only queued here. It runs when the message loop turns, so the flag shows
        // that the window is not blocked by the held request.
        juce::MessageManager::callAsync([&windowRuns] { windowRuns = true; });
        EXPECT_TRUE(qt::runMessagesUntil([&] { return windowRuns; })) << "the window answers while the request waits";
        EXPECT_EQ(a.panel().getStatusText(), zh("正在登录…"));
        broken.hold(false);
        EXPECT_TRUE(a.statusBecomes(zh(answer.shown))) << a.panel().getStatusText();
        EXPECT_FALSE(a.panel().isLoggedIn());
    }
}

TEST_F(CloudSync, AnOldTokenInTheSettingsFileMovesIntoTheCredentialStore) {
    qt::SyncedMachine a(scratch.file("a"));
    a.open(service.url());
    a.settings().setValue("sync/token", "old-plain-token");
    a.settings().setValue("sync/email", "dj@example.org");
    a.settings().setValue("sync/nickname", "DJ");
    // Puts the plain token on disk, as an older settings file would have it, so the next opening
    // finds it there.
    a.settings().saveIfNeeded();
    a.close();

    quorvel::MainComponent& w = a.open();
    EXPECT_FALSE(a.settingsText().contains("old-plain-token"));
    EXPECT_FALSE(a.settings().containsKey("sync/token"));
    EXPECT_EQ(storedToken(a), "old-plain-token");
    // The service never issued this token. The window counts as signed in all the same, because a
    // restored token is not verified until a sync.
    EXPECT_EQ(w.getServices().librarySync.getClient().token, "old-plain-token");
    EXPECT_TRUE(a.panel().isLoggedIn());
    EXPECT_EQ(a.panel().getAccountText(), zh("已登录：DJ（dj@example.org）"));
}

}  // namespace
