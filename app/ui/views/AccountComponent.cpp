/*
 * Builds the account form, passes clicks on to the owner and switches between the signed-out and
 * signed-in layouts. The constructor sets texts, connects each button to its callback and adds the
 * children, ending in the signed-out state. The owner answers a callback by calling setLoggedIn,
 * setLoggedOut or the status setters. Both sign-in calls go through setLoggedInVisible, which
 * stores the flag, shows or hides the fields and calls resized, where the flag picks the layout.
 * The flag, the visibility lists and the two layout methods therefore have to agree.
 */
#include "ui/views/AccountComponent.h"

#include "ui/theme/AmbrelColours.h"
#include "ui/theme/Zh.h"

namespace quorvel {

namespace {

constexpr int kMargin = 8;
constexpr int kRowHeight = 26;
constexpr int kRowLabelWidth = 110;
constexpr int kButtonHeight = 28;
constexpr int kGap = 4;

void setUpLabel(juce::Label& label, const juce::String& text) { label.setText(text, juce::dontSendNotification); }

void setUpLabel(juce::Label& label, const juce::String& text, float size, int style = juce::Font::plain) {
    setUpLabel(label, text);
    label.setFont(juce::Font(size, style));
}

// Only the display is masked; getText still returns what was typed, which is what the callbacks
// receive.
void setUpPasswordEditor(juce::TextEditor& editor) { editor.setPasswordCharacter('*'); }

void setUpPasswordEditor(juce::TextEditor& editor, const juce::String& whenEmpty) {
    setUpPasswordEditor(editor);
    editor.setTextToShowWhenEmpty(whenEmpty, AmbrelColours::textDim);
}

// JUCE's toStdString gives UTF-8, so Chinese nicknames survive. Nothing is trimmed, and an empty
// field gives an empty string.
std::string utf8(const juce::TextEditor& editor) { return editor.getText().toStdString(); }

// Each strip takes at most what is left of the area, so a panel too small
// for the layout squeezes its last strips to nothing rather than overlapping.
void layOutRow(juce::Rectangle<int>& area, juce::Component& label, juce::Component& editor) {
    // The label takes its fixed width and the editor gets the rest: a panel 400 wide leaves 384
    // inside the margins, so the editor is 274 wide.
    auto row = area.removeFromTop(kRowHeight);
    label.setBounds(row.removeFromLeft(kRowLabelWidth));
    editor.setBounds(row);
}

void layOutButton(juce::Rectangle<int>& area, juce::Component& button, int width) {
    // The strip is taken at full width first, so the space to the right of the button stays empty
    // and the next control starts below it.
    button.setBounds(area.removeFromTop(kButtonHeight).removeFromLeft(width));
}

void layOutButtonAndGap(juce::Rectangle<int>& area, juce::Component& button, int width) {
    layOutButton(area, button, width);
    area.removeFromTop(kGap);
}

}  // namespace

AccountComponent::AccountComponent() {
    setUpLabel(titleLabel, zh("帐号与同步"), 15.0f, juce::Font::bold);
    setUpLabel(hintLabel,
               zh("先在曲库最全的那台设备上登录——它的本地曲库会被收上去当基准；别的设备后登录就拉下来。顺序反了会丢歌。"
                  "音频文件不同步，各设备自己要有文件；同步只认元数据，文件对不上显示“不在本机”。断网照常播本地歌。"),
               12.0f);
    hintLabel.setColour(juce::Label::textColourId, AmbrelColours::warn);
    setUpLabel(statusLabel, {}, 12.0f);
    setUpLabel(syncStatusLabel, {}, 12.0f);
    syncStatusLabel.setColour(juce::Label::textColourId, AmbrelColours::textDim);

    setUpLabel(emailLabel, zh("邮箱"));
    sendCodeButton.setButtonText(zh("发送验证码"));
    setUpLabel(codeLabel, zh("验证码（6 位）"));
    setUpLabel(nicknameLabel, zh("昵称（新用户必填，2–16 字）"));
    codeLoginButton.setButtonText(zh("验证码登录"));
    setUpLabel(passwordLabel, zh("密码"));
    setUpPasswordEditor(passwordEditor);
    passwordLoginButton.setButtonText(zh("密码登录"));
    setUpLabel(newPasswordLabel, zh("新密码（8–128 位）"));
    setUpPasswordEditor(newPasswordEditor, zh("新密码"));
    setUpPasswordEditor(confirmPasswordEditor, zh("再输一次新密码"));
    resetPasswordButton.setButtonText(zh("用验证码重置密码"));
    setPasswordButton.setButtonText(zh("设置 / 修改密码"));

    setUpLabel(accountLabel, zh("未登录"));
    setUpLabel(renameLabel, zh("改昵称"));
    renameButton.setButtonText(zh("改名"));
    syncNowButton.setButtonText(zh("立即同步"));
    logoutButton.setButtonText(zh("退出登录（本地曲库保留）"));

    // Each handler tests its callback at the time of the click, because calling an empty
    // std::function throws. The owner can therefore set or replace callbacks after construction.
    sendCodeButton.onClick = [this] {
        if (onSendCode) onSendCode(utf8(emailEditor));
    };
    codeLoginButton.onClick = [this] {
        if (onVerifyCode) onVerifyCode(utf8(emailEditor), utf8(codeEditor), utf8(nicknameEditor));
    };
    passwordLoginButton.onClick = [this] {
        if (onPasswordLogin) onPasswordLogin(utf8(emailEditor), utf8(passwordEditor));
    };
    // The code field serves both signing in by code and this reset, so one typed code can be used
    // for either.
    resetPasswordButton.onClick = [this] {
        if (onPasswordReset)
            onPasswordReset(utf8(emailEditor), utf8(codeEditor), utf8(newPasswordEditor), utf8(confirmPasswordEditor));
    };
    // Here the password field supplies the current password; signed out, the same field also feeds
    // the password sign-in.
    setPasswordButton.onClick = [this] {
        if (onSetPassword) onSetPassword(utf8(passwordEditor), utf8(newPasswordEditor), utf8(confirmPasswordEditor));
    };
    logoutButton.onClick = [this] {
        if (onLogout) onLogout();
    };
    syncNowButton.onClick = [this] {
        if (onSyncNow) onSyncNow();
    };
    renameButton.onClick = [this] {
        if (onRename) onRename(utf8(renameEditor));
    };

    // Pairs each child with its component ID. A new control has to be listed here to become
    // visible, and also in setLoggedInVisible if it belongs to one state only.
    const std::pair<juce::Component*, const char*> children[] = {
        {&titleLabel, "titleLabel"},
        {&hintLabel, "hintLabel"},
        {&statusLabel, "statusLabel"},
        {&syncStatusLabel, "syncStatusLabel"},
        {&emailLabel, "emailLabel"},
        {&emailEditor, "emailEditor"},
        {&sendCodeButton, "sendCodeButton"},
        {&codeLabel, "codeLabel"},
        {&codeEditor, "codeEditor"},
        {&nicknameLabel, "nicknameLabel"},
        {&nicknameEditor, "nicknameEditor"},
        {&codeLoginButton, "codeLoginButton"},
        {&passwordLabel, "passwordLabel"},
        {&passwordEditor, "passwordEditor"},
        {&passwordLoginButton, "passwordLoginButton"},
        {&newPasswordLabel, "newPasswordLabel"},
        {&newPasswordEditor, "newPasswordEditor"},
        {&confirmPasswordEditor, "confirmPasswordEditor"},
        {&resetPasswordButton, "resetPasswordButton"},
        {&setPasswordButton, "setPasswordButton"},
        {&accountLabel, "accountLabel"},
        {&renameLabel, "renameLabel"},
        {&renameEditor, "renameEditor"},
        {&renameButton, "renameButton"},
        {&syncNowButton, "syncNowButton"},
        {&logoutButton, "logoutButton"},
    };
    for (const auto& [child, id] : children) {
        child->setComponentID(id);
        addAndMakeVisible(child);
    }
    // Has to follow the loop, which has just made both sets of controls visible. The flag is
    // already false, so this call is for the hiding.
    setLoggedInVisible(false);
}

void AccountComponent::setLoggedIn(const std::string& email, const std::string& nickname) {
    setLoggedInVisible(true);
    accountLabel.setText(zh("已登录：") + juce::String::fromUTF8(nickname.c_str()) + zh("（") +
                             juce::String::fromUTF8(email.c_str()) + zh("）"),
                         juce::dontSendNotification);
    setStatus(zh("登录成功"));
}

// The account line is hidden, not emptied, so getAccountText returns the previous text until the
// next setLoggedIn.
void AccountComponent::setLoggedOut() {
    setLoggedInVisible(false);
    setStatus(zh("未登录（可先不登录，直接播本地歌）"));
    setSyncStatus({});
}

void AccountComponent::setStatus(const juce::String& text) { statusLabel.setText(text, juce::dontSendNotification); }

void AccountComponent::setSyncStatus(const juce::String& text) {
    syncStatusLabel.setText(text, juce::dontSendNotification);
}

// The password, new password and confirmation fields and the button that sets a password are in
// neither list: they stay visible, and both layout methods must place them.
void AccountComponent::setLoggedInVisible(bool signedIn) {
    loggedIn = signedIn;
    using Components = std::initializer_list<juce::Component*>;
    for (juce::Component* c :
         Components{&emailLabel, &emailEditor, &sendCodeButton, &codeLabel, &codeEditor, &nicknameLabel,
                    &nicknameEditor, &codeLoginButton, &passwordLoginButton, &resetPasswordButton})
        c->setVisible(!signedIn);
    for (juce::Component* c :
         Components{&accountLabel, &renameLabel, &renameEditor, &renameButton, &syncNowButton, &logoutButton})
        c->setVisible(signedIn);
    // Changing visibility does not change the panel's size, so JUCE would not call this by itself
    // and the newly shown fields would keep old bounds.
    resized();
}

// Each removeFromTop cuts a strip off the area, so the order of the calls is the order on screen.
// The fixed part takes 120 pixels and the chosen layout gets what is left.
void AccountComponent::resized() {
    auto area = getLocalBounds().reduced(kMargin);
    titleLabel.setBounds(area.removeFromTop(22));
    hintLabel.setBounds(area.removeFromTop(58));
    statusLabel.setBounds(area.removeFromTop(18));
    syncStatusLabel.setBounds(area.removeFromTop(18));
    area.removeFromTop(kGap);
    if (loggedIn)
        layOutSignedIn(area);
    else
        layOutSignedOut(area);
}

// Uses 312 pixels; with the fixed part and the margins the panel needs a height of 448 to show it
// whole.
void AccountComponent::layOutSignedOut(juce::Rectangle<int>& area) {
    layOutRow(area, emailLabel, emailEditor);
    layOutButtonAndGap(area, sendCodeButton, 170);
    layOutRow(area, codeLabel, codeEditor);
    layOutRow(area, nicknameLabel, nicknameEditor);
    layOutButtonAndGap(area, codeLoginButton, 170);
    layOutRow(area, passwordLabel, passwordEditor);
    layOutButtonAndGap(area, passwordLoginButton, 170);
    layOutRow(area, newPasswordLabel, newPasswordEditor);
    // This field has no label, so it takes the full width and relies on its placeholder text.
    confirmPasswordEditor.setBounds(area.removeFromTop(kRowHeight));
    layOutButtonAndGap(area, resetPasswordButton, 190);
    layOutButton(area, setPasswordButton, 170);
}

// Uses 248 pixels, so a height of 384 is enough. The password rows come last here because the
// account actions take the top.
void AccountComponent::layOutSignedIn(juce::Rectangle<int>& area) {
    accountLabel.setBounds(area.removeFromTop(20));
    layOutRow(area, renameLabel, renameEditor);
    layOutButtonAndGap(area, renameButton, 90);
    layOutButtonAndGap(area, syncNowButton, 120);
    layOutButtonAndGap(area, logoutButton, 230);
    layOutRow(area, passwordLabel, passwordEditor);
    layOutRow(area, newPasswordLabel, newPasswordEditor);
    confirmPasswordEditor.setBounds(area.removeFromTop(kRowHeight));
    layOutButton(area, setPasswordButton, 170);
}

}  // namespace quorvel
