// One machine of a user who syncs: a home folder with its own settings file,
// library and music folder, where the window is opened and closed again
// (several machines take turns in one test), and the account panel is used
// the way a user would: typing into its fields and pressing its buttons.
#pragma once

#include <memory>
#include <string>

#include "app/support/audio_fixtures.h"
#include "controller/MainComponent.h"
#include "server/sync_service.h"

namespace quorvel::test {

class SyncedMachine {
public:
    explicit SyncedMachine(const juce::File& home);
    ~SyncedMachine();

    // Makes this the home, points the settings at `baseUrl` (kept when
    // empty) and opens the window; unless told not to, waits until the
    // keyring has answered whether a sign-in is kept.
    MainComponent& open(const std::string& baseUrl = {}, bool awaitKeyring = true);
    // Runs the message loop until the window has no keyring call out.
    bool keyringSettles(int maxMs = 20000);
    void close();
    MainComponent& window() { return *main; }
    AccountComponent& panel() { return main->getAccountPanel(); }

    // A tone in the music folder, imported through the window.
    bool importTone(const juce::String& name, double frequency, double seconds = 1.0);
    juce::File settingsFile() const;
    juce::String settingsText() const { return settingsFile().loadFileAsString(); }
    juce::PropertiesFile& settings() { return *properties->getUserSettings(); }

    void type(const char* editorId, const std::string& text);
    bool press(const char* buttonId);
    // Signs in with the code the service wrote to its log, as a user would;
    // false, with the failure reported, when the panel never shows the sign-in.
    bool signInByCode(const sync_test::SyncService& service, const std::string& email,
                      const std::string& nickname = "DJ");
    // Runs the message loop until the status (or sync status) line reads `text`.
    bool statusBecomes(const juce::String& text, int maxMs = 20000);
    bool syncStatusBecomes(const juce::String& text, int maxMs = 20000);

    const juce::File home;

private:
    void enter();

    std::unique_ptr<juce::ApplicationProperties> properties;
    std::unique_ptr<MainComponent> main;
};

}  // namespace quorvel::test
