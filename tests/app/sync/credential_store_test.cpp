// The credential store on a real Secret Service (scripts/with-keyring).
#include <gtest/gtest.h>

#include "app/support/audio_fixtures.h"
#include "sync/CredentialStore.h"

namespace qt = quorvel::test;
using quorvel::CredentialStore;

namespace {

// Both stores use the same key, "sync/token", and differ only in the path of their settings file,
// so that path alone must keep their entries apart.
TEST(CredentialStoreOnTheKeyring, ASecretIsKeptReadAndRemovedPerSettingsFile) {
    qt::ScratchFolder scratch;
    const CredentialStore mine(scratch.file("a/Quorvel.settings"));
    const CredentialStore other(scratch.file("b/Quorvel.settings"));
    juce::String error;
    // Starts non-empty so that loading a missing secret has to clear it; a load that left the
    // string alone would fail the next check.
    std::string secret = "stale";
    ASSERT_TRUE(mine.load("sync/token", secret, error)) << error;
    EXPECT_EQ(secret, "") << "nothing stored yet";

    ASSERT_TRUE(mine.save("sync/token", "tok-一", error)) << error;
    ASSERT_TRUE(other.save("sync/token", "tok-二", error)) << error;
    // Comes after the other store's save, so an entry shared by both would show up as "tok-三" when
    // the other store loads.
    ASSERT_TRUE(mine.save("sync/token", "tok-三", error)) << error;
    ASSERT_TRUE(mine.load("sync/token", secret, error)) << error;
    EXPECT_EQ(secret, "tok-三") << "a second save replaces the first";
    ASSERT_TRUE(other.load("sync/token", secret, error)) << error;
    EXPECT_EQ(secret, "tok-二") << "another profile keeps its own";

    ASSERT_TRUE(mine.remove("sync/token", error)) << error;
    ASSERT_TRUE(mine.load("sync/token", secret, error)) << error;
    EXPECT_EQ(secret, "");
    EXPECT_TRUE(mine.remove("sync/token", error)) << "removing nothing is no failure";
    ASSERT_TRUE(other.load("sync/token", secret, error)) << error;
    EXPECT_EQ(secret, "tok-二");
}

}  // namespace
