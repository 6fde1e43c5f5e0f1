// The window's sign-in where the keyring is locked, as on a desktop whose
// login did not unlock it: gnome-keyring shows its real unlock prompt, the
// window keeps running until the user answers it (its timers fire, its sync
// goes on), and the keyring's answer arrives afterwards. Needs the test
// display and a keyring of its own (scripts/with-test-env).
#include <gtest/gtest.h>

#include "app/support/view_test_support.h"
#include "app/sync/keyring_prompt.h"
#include "app/sync/synced_machine.h"
#include "server/sync_service.h"
#include "sync/CredentialStore.h"
#include "ui/theme/Zh.h"

namespace qt = quorvel::test;
using quorvel::zh;

namespace {

// At 20 ms a tick, a window that ran through a second of prompt counts
// about 50; a frozen one none.
constexpr int kTicksOfARunningWindow = 20;

class LockedKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.started()) << service.startError();
        ASSERT_TRUE(prompt.problem().isEmpty()) << prompt.problem().toStdString();
    }

    // Until the prompt shows; then a second of the window's life with the
    // prompt up, checked by `whilePrompted`, before the user answers.
    void answerAfterASecond(const std::function<void()>& whilePrompted) {
        ASSERT_TRUE(qt::runMessagesUntil([&] { return prompt.shown(); }, 30000)) << "the keyring never asked";
        EXPECT_FALSE(prompt.answered()) << "the window got here only after the prompt was answered";
        whilePrompted();
        qt::runMessagesUntil([] { return false; }, 1000);
        prompt.answer();
        ASSERT_TRUE(qt::runMessagesUntil([&] { return prompt.answered(); }, 10000));
        EXPECT_GT(prompt.ticksWhileShown(), kTicksOfARunningWindow) << "the window froze behind the prompt";
    }

    static std::string storedToken(qt::SyncedMachine& m) {
        EXPECT_TRUE(m.keyringSettles());
        std::string token;
        juce::String error;
        EXPECT_TRUE(quorvel::CredentialStore(m.settingsFile()).load("sync/token", token, error)) << error;
        return token;
    }

    qt::ScratchFolder scratch;
    sync_test::SyncService service;
    qt::KeyringPrompt prompt;
};

TEST_F(LockedKeyring, ASignInWaitsForThePromptWhileTheWindowRunsAndSyncs) {
    qt::SyncedMachine a(scratch.file("a"));
    quorvel::MainComponent& w = a.open(service.url());
    ASSERT_TRUE(prompt.lock());
    ASSERT_TRUE(a.signInByCode(service, sync_test::freshEmail("locked-sign-in")));
    answerAfterASecond([&] {
        EXPECT_TRUE(qt::runMessagesUntil([&] { return w.getServices().librarySync.settingsUpdatedAt() > 0; }))
            << "the first sync goes on";
        EXPECT_FALSE(prompt.answered());
        EXPECT_EQ(a.panel().getStatusText(), zh("登录成功，正在同步…"));
    });
    EXPECT_EQ(storedToken(a), w.getServices().librarySync.getClient().token) << "kept once the keyring is open";
    EXPECT_EQ(a.panel().getStatusText(), zh("登录成功，正在同步…")) << "and nothing to tell";
    EXPECT_FALSE(a.settingsText().contains(juce::String(w.getServices().librarySync.getClient().token)));
}

TEST_F(LockedKeyring, TheKeptSignInReturnsAtStartOnceThePromptIsAnswered) {
    qt::SyncedMachine a(scratch.file("a"));
    a.open(service.url());
    ASSERT_TRUE(a.signInByCode(service, sync_test::freshEmail("locked-start"), "夜班"));
    const std::string token = storedToken(a);
    ASSERT_FALSE(token.empty());
    a.close();

    ASSERT_TRUE(prompt.lock());
    quorvel::MainComponent& w = a.open({}, false);
    answerAfterASecond([&] {
        EXPECT_FALSE(a.panel().isLoggedIn()) << "not before the keyring answers";
        EXPECT_EQ(a.panel().getStatusText(), zh("正在从系统钥匙串读取上次的登录…"));
    });
    ASSERT_TRUE(qt::runMessagesUntil([&] { return a.panel().isLoggedIn(); }));
    EXPECT_EQ(w.getServices().librarySync.getClient().token, token);
    EXPECT_TRUE(a.panel().getAccountText().contains(zh("夜班")));
    EXPECT_EQ(a.panel().getSyncStatusText(), zh("已恢复上次登录（token 未验证，同步时以服务端为准）"));
}

TEST_F(LockedKeyring, ASignOutWhileTheTokenWaitsForTheKeyringIsNotUndoneByIt) {
    qt::SyncedMachine a(scratch.file("a"));
    quorvel::MainComponent& w = a.open(service.url());
    ASSERT_TRUE(prompt.lock());
    ASSERT_TRUE(a.signInByCode(service, sync_test::freshEmail("locked-sign-out")));
    answerAfterASecond([&] {
        ASSERT_TRUE(a.press("logoutButton"));
        EXPECT_TRUE(a.statusBecomes(zh("已退出登录，本地曲库保留")));
    });
    EXPECT_TRUE(storedToken(a).empty()) << "the save waiting for the prompt ran before the removal";
    EXPECT_FALSE(a.panel().isLoggedIn());
    EXPECT_TRUE(w.getServices().librarySync.getClient().token.empty());
    EXPECT_EQ(a.panel().getStatusText(), zh("已退出登录，本地曲库保留"));
    a.close();
    a.open();
    EXPECT_FALSE(a.panel().isLoggedIn()) << "nothing left to restore";
}

}  // namespace
