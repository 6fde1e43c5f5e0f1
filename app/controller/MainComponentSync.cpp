// The account panel and the cloud sync wired together: the panel's buttons
// call the sync, and the sync's reports reach the panel, the notice line,
// the catalogue's views and the settings panel. The policy is LibrarySync's.
#include "controller/MainComponent.h"

namespace quorvel {

void MainComponent::wireSync() {
    accountPanel.onSendCode = [this](const std::string& email) { librarySync.sendCode(email); };
    accountPanel.onVerifyCode = [this](const std::string& email, const std::string& code, const std::string& nickname) {
        librarySync.signInByCode(email, code, nickname);
    };
    accountPanel.onPasswordLogin = [this](const std::string& email, const std::string& password) {
        librarySync.signInByPassword(email, password);
    };
    accountPanel.onPasswordReset = [this](const std::string& email, const std::string& code,
                                          const std::string& newPassword, const std::string& confirmation) {
        librarySync.resetPassword(email, code, newPassword, confirmation);
    };
    accountPanel.onSetPassword = [this](const std::string& current, const std::string& newPassword,
                                        const std::string& confirmation) {
        librarySync.setPassword(current, newPassword, confirmation);
    };
    accountPanel.onRename = [this](const std::string& nickname) { librarySync.rename(nickname); };
    accountPanel.onLogout = [this] { librarySync.signOut(); };
    accountPanel.onSyncNow = [this] { librarySync.syncNow(); };

    librarySync.onSignedIn = [this](const std::string& email, const std::string& nickname) {
        accountPanel.setLoggedIn(email, nickname);
    };
    librarySync.onSignedOut = [this] { accountPanel.setLoggedOut(); };
    librarySync.onStatus = [this](const juce::String& text) { accountPanel.setStatus(text); };
    librarySync.onSyncStatus = [this](const juce::String& text) { accountPanel.setSyncStatus(text); };
    librarySync.onSyncFailed = [this](const juce::String& notice) {
        syncNoticeLabel.setText(notice, juce::dontSendNotification);
    };
    librarySync.onLibraryAdopted = [this] { catalogueChanged(); };
    librarySync.onSettingsAdopted = [this](const MixSettings& applied) { settingsPanel.loadFrom(applied); };
}

}  // namespace quorvel
