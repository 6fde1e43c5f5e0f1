#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

namespace quorvel {

// The optional account: sign-in by e-mailed code or password, password reset
// and change, renaming, a sync by hand and signing out, in a signed-out and a
// signed-in layout, with two status lines the owner writes.
//
// The panel checks nothing and keeps no account data: each button hands the
// fields' current texts (UTF-8, untouched) to its callback when set, and the
// panel changes only when the owner calls the operations below. Every child
// carries its member name as component ID ("emailEditor", "logoutButton"...).
class AccountComponent : public juce::Component {
public:
    AccountComponent();

    std::function<void(const std::string& email)> onSendCode;
    std::function<void(const std::string& email, const std::string& code, const std::string& nickname)> onVerifyCode;
    std::function<void(const std::string& email, const std::string& password)> onPasswordLogin;
    std::function<void(const std::string& email, const std::string& code, const std::string& newPassword,
                       const std::string& confirmation)>
        onPasswordReset;
    std::function<void(const std::string& currentPassword, const std::string& newPassword,
                       const std::string& confirmation)>
        onSetPassword;
    std::function<void()> onLogout;
    std::function<void()> onSyncNow;
    std::function<void(const std::string& nickname)> onRename;

    // Also writes "登录成功" into the status line; an owner restoring a saved
    // sign-in writes its own message after this.
    void setLoggedIn(const std::string& email, const std::string& nickname);
    // Also empties the sync status line.
    void setLoggedOut();
    void setStatus(const juce::String& text);
    void setSyncStatus(const juce::String& text);
    // Switches the layout only; the status lines stay as they are.
    void setLoggedInVisible(bool signedIn);

    bool isLoggedIn() const { return loggedIn; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::String getSyncStatusText() const { return syncStatusLabel.getText(); }
    juce::String getAccountText() const { return accountLabel.getText(); }

    void resized() override;

private:
    void layOutSignedOut(juce::Rectangle<int>& area);
    void layOutSignedIn(juce::Rectangle<int>& area);

    juce::Label titleLabel;
    juce::Label hintLabel;
    juce::Label statusLabel;
    juce::Label syncStatusLabel;
    juce::Label emailLabel;
    juce::TextEditor emailEditor;
    juce::TextButton sendCodeButton;
    juce::Label codeLabel;
    juce::TextEditor codeEditor;
    juce::Label nicknameLabel;
    juce::TextEditor nicknameEditor;
    juce::TextButton codeLoginButton;
    juce::Label passwordLabel;
    juce::TextEditor passwordEditor;
    juce::TextButton passwordLoginButton;
    juce::Label newPasswordLabel;
    juce::TextEditor newPasswordEditor;
    juce::TextEditor confirmPasswordEditor;
    juce::TextButton resetPasswordButton;
    juce::TextButton setPasswordButton;
    juce::Label accountLabel;
    juce::Label renameLabel;
    juce::TextEditor renameEditor;
    juce::TextButton renameButton;
    juce::TextButton syncNowButton;
    juce::TextButton logoutButton;
    bool loggedIn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AccountComponent)
};

}  // namespace quorvel
