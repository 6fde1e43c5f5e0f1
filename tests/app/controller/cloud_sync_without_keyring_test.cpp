// Signing in where no Secret Service answers: the sign-in works for the
// running session, the window says it will not be remembered, and the token
// is never written anywhere.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/support/view_test_support.h"
#include "app/sync/synced_machine.h"
#include "server/sync_service.h"
#include "sync/CredentialStore.h"
#include "ui/theme/Zh.h"

namespace qt = quorvel::test;
using quorvel::zh;

namespace {

// The bus address set by the constructor holds for the whole process and is not put back, so tests
// that need a keyring belong in another process. It is set before the test body opens a window.
class WithoutKeyring : public ::testing::Test {
protected:
    // No bus to reach a store on, whatever session runs these tests.
    WithoutKeyring() { setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus", 1); }

    void SetUp() override { ASSERT_TRUE(service.started()) << service.startError(); }

    qt::ScratchFolder scratch;
    sync_test::SyncService service;
};

TEST_F(WithoutKeyring, SigningInWorksForThisRunOnlyAndSaysSo) {
    juce::String error;
    std::string secret;
    // Checks the premise first: with no bus a save fails with this error. If a store did answer,
    // the rest would say nothing about its absence.
    ASSERT_FALSE(quorvel::CredentialStore(scratch.file("x")).save("sync/token", "t", error));
    EXPECT_TRUE(error.startsWith("credential store unavailable")) << error;

    qt::SyncedMachine a(scratch.file("a"));
    quorvel::MainComponent& w = a.open(service.url());
    const std::string email = sync_test::freshEmail("memory-only");
    a.type("emailEditor", email);
    ASSERT_TRUE(a.press("sendCodeButton"));
    ASSERT_TRUE(a.statusBecomes(zh("验证码已发送到邮箱，10 分钟内有效")));
    // The code can be read only once the status says it was sent; before that the service has none
    // for this new address.
    a.type("codeEditor", service.lastCodeFor(email));
    ASSERT_TRUE(a.press("codeLoginButton"));
    ASSERT_TRUE(qt::runMessagesUntil([&] { return a.panel().isLoggedIn(); })) << a.panel().getStatusText();
    // A wait of its own, since the warning depends on the failed save and may follow the sign-in.
    EXPECT_TRUE(qt::runMessagesUntil([&] { return a.panel().getStatusText().contains(zh("下次启动需要重新登录")); }))
        << a.panel().getStatusText();
    // Copied out before the window closes, so the settings file can still be searched for it after
    // the restart.
    const std::string token = w.getServices().librarySync.getClient().token;
    ASSERT_FALSE(token.empty());
    ASSERT_TRUE(qt::runMessagesUntil([&] { return w.getServices().librarySync.settingsUpdatedAt() > 0; }))
        << "syncing works this run";
    EXPECT_FALSE(a.settingsText().contains(juce::String(token)));
    a.close();

    a.open();
    EXPECT_FALSE(a.panel().isLoggedIn()) << "the next start asks for a sign-in";
    EXPECT_FALSE(a.settingsText().contains(juce::String(token)));
}

TEST_F(WithoutKeyring, AnOldTokenLeavesTheSettingsFileAndServesThisRun) {
    qt::SyncedMachine a(scratch.file("a"));
    a.open(service.url());
    a.settings().setValue("sync/token", "old-plain-token");
    a.settings().saveIfNeeded();
    a.close();

    quorvel::MainComponent& w = a.open();
    // The token leaves the file even though no store could take it. From here it exists only in
    // memory, hence the warning checked last.
    EXPECT_FALSE(a.settingsText().contains("old-plain-token"));
    EXPECT_EQ(w.getServices().librarySync.getClient().token, "old-plain-token");
    EXPECT_TRUE(a.panel().isLoggedIn());
    EXPECT_TRUE(a.panel().getStatusText().contains(zh("下次启动需要重新登录"))) << a.panel().getStatusText();
}

}  // namespace
