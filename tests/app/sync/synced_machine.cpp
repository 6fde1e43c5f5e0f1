/*
 * Plays a user's machine by pointing the process's HOME at a folder and opening the real window on
 * the settings found there. Window, panel and settings exist between open() and close(), so the
 * helpers that reach through them need an open window. Presses start work whose outcome shows up
 * later, so the waits run the message loop until a condition holds or time runs out.
 */
#include "app/sync/synced_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/controller/open_window.h"
#include "app/support/view_test_support.h"
#include "shell/SettingsFile.h"
#include "sync/CredentialStore.h"
#include "ui/theme/Zh.h"

namespace quorvel::test {

SyncedMachine::SyncedMachine(const juce::File& home_) : home(home_) {
    home.createDirectory();
    // Sync needs no sound: the window plays into its silent clock and leaves
    // the test JACK servers to the tests that listen to them.
    unsetenv("JACK_DEFAULT_SERVER");
    // A new machine has nothing in the keyring, whatever an earlier test in
    // this process left under a home of the same name.
    enter();
    juce::String error;
    CredentialStore(settingsFileOptions().getDefaultFile()).remove("sync/token", error);
}

SyncedMachine::~SyncedMachine() { close(); }

// HOME belongs to the whole process: the machine constructed or opened last holds it, and an
// earlier one takes it back through open().
void SyncedMachine::enter() { setenv("HOME", home.getFullPathName().toRawUTF8(), 1); }

MainComponent& SyncedMachine::open(const std::string& baseUrl, bool awaitKeyring) {
    close();
    enter();
    properties = std::make_unique<juce::ApplicationProperties>();
    properties->setStorageParameters(settingsFileOptions());
    // Saved before the window is built, so it starts with the address in place. An empty one
    // leaves the address of an earlier open() in the file.
    if (!baseUrl.empty()) {
        settings().setValue("sync/baseUrl", juce::String(baseUrl));
        settings().saveIfNeeded();
    }
    main = std::make_unique<OpenWindow>(*properties);
    if (awaitKeyring) EXPECT_TRUE(keyringSettles()) << "the keyring never answered";
    return *main;
}

bool SyncedMachine::keyringSettles(int maxMs) {
    return main == nullptr || runMessagesUntil([&] { return !main->getServices().librarySync.isKeyringBusy(); }, maxMs);
}

// The window goes first because it was built on a reference to the properties.
void SyncedMachine::close() {
    main.reset();
    properties.reset();
}

bool SyncedMachine::importTone(const juce::String& name, double frequency, double seconds) {
    const juce::File music = home.getChildFile("Music");
    music.createDirectory();
    const juce::File file = music.getChildFile(name);
    if (!writeWav(file, sine(frequency, 44100.0, static_cast<int>(44100.0 * seconds), 2), 44100.0)) return false;
    const size_t before = main->getServices().catalogue.tracks().size();
    main->addPaths({file.getFullPathName()});
    // An idle importer alone could mean that the import has not begun, so the catalogue must have
    // grown too.
    return runMessagesUntil([&] {
        return !main->getServices().importer.isBusy() && main->getServices().catalogue.tracks().size() > before;
    });
}

// An empty File while closed, whereas settings() needs an open machine.
juce::File SyncedMachine::settingsFile() const {
    return properties != nullptr ? properties->getUserSettings()->getFile() : juce::File();
}

void SyncedMachine::type(const char* editorId, const std::string& text) {
    // The false sets the text without telling the editor's listeners of a change.
    if (auto* editor = dynamic_cast<juce::TextEditor*>(panel().findChildWithID(editorId)))
        editor->setText(juce::String::fromUTF8(text.c_str()), false);
    else
        ADD_FAILURE() << "no editor " << editorId;
}

bool SyncedMachine::press(const char* buttonId) {
    auto* button = dynamic_cast<juce::Button*>(panel().findChildWithID(buttonId));
    return button != nullptr && clickButton(*button);
}

bool SyncedMachine::signInByCode(const sync_test::SyncService& service, const std::string& email,
                                 const std::string& nickname) {
    type("emailEditor", email);
    if (!press("sendCodeButton") || !statusBecomes(zh("验证码已发送到邮箱，10 分钟内有效"))) {
        ADD_FAILURE() << "no code sent: " << panel().getStatusText();
        return false;
    }
    // The code is read after the status confirms the sending; before that the service may have
    // none for this address, or an older one.
    type("codeEditor", service.lastCodeFor(email));
    type("nicknameEditor", nickname);
    if (!press("codeLoginButton") || !runMessagesUntil([&] { return panel().isLoggedIn(); })) {
        ADD_FAILURE() << "not signed in: " << panel().getStatusText();
        return false;
    }
    return true;
}

bool SyncedMachine::statusBecomes(const juce::String& text, int maxMs) {
    return runMessagesUntil([&] { return panel().getStatusText() == text; }, maxMs);
}

bool SyncedMachine::syncStatusBecomes(const juce::String& text, int maxMs) {
    return runMessagesUntil([&] { return panel().getSyncStatusText() == text; }, maxMs);
}

}  // namespace quorvel::test
