// The account panel and the cloud sync wired together: the panel's buttons
// call the sync, and the sync's reports reach the panel, the notice line and
// the settings panel. The policy is LibrarySync's.
#include "controller/MainComponent.h"

namespace quorvel {

// Only assigns callbacks: no request is sent and the panel is given no state here, so the wiring
// must stand before a report is due. The callbacks capture `this`, so they must not run once the
// component is gone.
void MainComponent::wireSync() {
    LibrarySync& sync = services.librarySync;
    accountPanel.onSendCode = [this](const std::string& email) { services.librarySync.sendCode(email); };
    // Sending the code does not mark the panel as logged in; that waits for onSignedIn below.
    accountPanel.onVerifyCode = [this](const std::string& email, const std::string& code, const std::string& nickname) {
        services.librarySync.signInByCode(email, code, nickname);
    };
    accountPanel.onPasswordLogin = [this](const std::string& email, const std::string& password) {
        services.librarySync.signInByPassword(email, password);
    };
    // The new password and its confirmation go on as typed; they are not compared here.
    accountPanel.onPasswordReset = [this](const std::string& email, const std::string& code,
                                          const std::string& newPassword, const std::string& confirmation) {
        services.librarySync.resetPassword(email, code, newPassword, confirmation);
    };
    accountPanel.onSetPassword = [this](const std::string& current, const std::string& newPassword,
                                        const std::string& confirmation) {
        services.librarySync.setPassword(current, newPassword, confirmation);
    };
    accountPanel.onRename = [this](const std::string& nickname) { services.librarySync.rename(nickname); };
    accountPanel.onLogout = [this] { services.librarySync.signOut(); };
    accountPanel.onSyncNow = [this] { services.librarySync.syncNow(); };

    sync.onSignedIn = [this](const std::string& email, const std::string& nickname) {
        accountPanel.setLoggedIn(email, nickname);
    };
    sync.onSignedOut = [this] { accountPanel.setLoggedOut(); };
    sync.onStatus = [this](const juce::String& text) { accountPanel.setStatus(text); };
    sync.onSyncStatus = [this](const juce::String& text) { accountPanel.setSyncStatus(text); };
    // A failure goes to a label outside the account panel, and dontSendNotification sets it
    // without calling the label's listeners.
    sync.onSyncFailed = [this](const juce::String& notice) {
        syncNoticeLabel.setText(notice, juce::dontSendNotification);
    };
    // Reloads the settings panel from the values the sync reports as applied, so its controls do
    // not keep showing the earlier ones.
    sync.onSettingsAdopted = [this](const MixSettings& applied) { settingsPanel.loadFrom(applied); };
}

}  // namespace quorvel
