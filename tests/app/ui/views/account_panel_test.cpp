// The account panel: which controls each layout shows and where, what each
// button hands its callback, and what the owner's calls leave on screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/support/view_test_support.h"
#include "ui/theme/AmbrelColours.h"
#include "ui/theme/AmbrelLookAndFeel.h"
#include "ui/theme/Zh.h"
#include "ui/views/AccountComponent.h"

namespace quorvel::test {
namespace {

using Args = std::vector<std::string>;

// One callback invocation kept as data, so that what a button passed can be compared in one step
// with a row of a table.
struct Call {
    std::string callback;
    Args args;
};

// Quotes each argument, so that leading spaces and empty texts can be seen in a failure message.
std::ostream& operator<<(std::ostream& out, const Call& call) {
    out << call.callback << "(";
    for (const std::string& a : call.args) out << '"' << a << "\" ";
    return out << ")";
}

// Arguments are compared in order, so two swapped fields count as a difference.
bool operator==(const Call& a, const Call& b) { return a.callback == b.callback && a.args == b.args; }

enum class Layout { signedOut, signedIn };

// Paired with kTyped by index: the text at position i goes into the editor at position i, so an
// editor added here needs its text at the same place there.
const char* const kEditors[] = {"emailEditor",    "codeEditor",        "nicknameEditor",
                                "passwordEditor", "newPasswordEditor", "confirmPasswordEditor",
                                "renameEditor"};

// Distinct in every field, with the spaces and Chinese a user may type.
const char* const kTyped[] = {" dj@example.com", "123 456",    "小明 DJ", "  pass word  ",
                              "新密码 abc",      "新密码 abd", "夜班 DJ"};

// Holds a panel of a fixed size and a log of the callbacks it fires. The callbacks stay unset
// until a test calls recordCalls(), which lets one test click buttons with nobody listening.
// Controls are reached by component ID through typed lookups, so the tests need no access to the
// panel's members.
class AccountPanel : public ::testing::Test {
protected:
    // The bounds are set here because the position tests rely on 420 x 600 and the panel has no
    // parent window to size it.
    AccountPanel() { panel.setBounds(0, 0, 420, 600); }

    // Accepts a control of whatever type, for checks on visibility and bounds alone.
    juce::Component& child(const char* id) { return found<juce::Component>(id, strayEditor); }
    juce::TextEditor& editor(const char* id) { return found<juce::TextEditor>(id, strayEditor); }
    juce::Button& button(const char* id) { return found<juce::Button>(id, strayButton); }
    juce::Label& label(const char* id) { return found<juce::Label>(id, strayLabel); }

    // Switches which controls are visible without a sign-in or sign-out, so the status lines keep
    // their texts.
    void show(Layout layout) { panel.setLoggedInVisible(layout == Layout::signedIn); }

    void typeIntoEveryField() {
        // The table holds UTF-8 with Chinese characters, so the conversion has to be explicit;
        // JUCE's plain const char* constructor is meant for ASCII.
        for (size_t i = 0; i < std::size(kEditors); ++i) editor(kEditors[i]).setText(juce::String::fromUTF8(kTyped[i]));
    }

    // Compares UTF-8 text exactly, so a trimmed space in an email or password would be noticed.
    void expectTypedTextsKept(const std::string& when) {
        for (size_t i = 0; i < std::size(kEditors); ++i)
            EXPECT_EQ(editor(kEditors[i]).getText().toStdString(), kTyped[i]) << kEditors[i] << ", " << when;
    }

    // Each callback appends its own name and its arguments in parameter order. As the texts in
    // kTyped differ from field to field, a button that reads the wrong editor or swaps two of them
    // gives a call unlike the expected one.
    void recordCalls() {
        panel.onSendCode = [this](const std::string& email) { calls.push_back({"onSendCode", {email}}); };
        panel.onVerifyCode = [this](const std::string& email, const std::string& code, const std::string& nickname) {
            calls.push_back({"onVerifyCode", {email, code, nickname}});
        };
        panel.onPasswordLogin = [this](const std::string& email, const std::string& password) {
            calls.push_back({"onPasswordLogin", {email, password}});
        };
        panel.onPasswordReset = [this](const std::string& email, const std::string& code, const std::string& password,
                                       const std::string& confirmation) {
            calls.push_back({"onPasswordReset", {email, code, password, confirmation}});
        };
        panel.onSetPassword = [this](const std::string& current, const std::string& password,
                                     const std::string& confirmation) {
            calls.push_back({"onSetPassword", {current, password, confirmation}});
        };
        panel.onLogout = [this] { calls.push_back({"onLogout", {}}); };
        panel.onSyncNow = [this] { calls.push_back({"onSyncNow", {}}); };
        panel.onRename = [this](const std::string& nickname) { calls.push_back({"onRename", {nickname}}); };
    }

    // Every visible child lies inside the panel's margin, and no two of them overlap.
    void expectTiledWithoutOverlap(const std::string& what) {
        // The margin is 8 on each side: a 420 x 600 panel leaves 404 x 584 starting at (8, 8).
        const auto inside = panel.getLocalBounds().reduced(8);
        std::vector<juce::Component*> shown;
        for (auto* c : panel.getChildren())
            if (c->isVisible()) shown.push_back(c);
        for (size_t i = 0; i < shown.size(); ++i) {
            const auto bounds = shown[i]->getBounds();
            // A control squeezed to no width or no height is accepted wherever it lies, since it
            // draws nothing; one with an area must be wholly inside.
            EXPECT_TRUE(bounds.isEmpty() || inside.contains(bounds))
                << shown[i]->getComponentID() << " " << bounds.toString() << ", " << what;
            // Starting at i + 1 compares each pair once. Strips that merely touch are fine: one
            // ending at y = 154 and another starting there have an empty intersection.
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_TRUE(bounds.getIntersection(shown[j]->getBounds()).isEmpty())
                    << shown[i]->getComponentID() << " over " << shown[j]->getComponentID() << ", " << what;
        }
    }

    AccountComponent panel;
    std::vector<Call> calls;

private:
    // Looks a control up by ID and checks its type. When it is missing or of another type, the
    // test is marked failed but goes on with the stray object, so callers get a valid reference
    // and need no null check.
    template <typename T, typename Stray>
    T& found(const char* id, Stray& stray) {
        if (auto* c = dynamic_cast<T*>(panel.findChildWithID(id))) return *c;
        ADD_FAILURE() << "the panel has no " << id << " of that type";
        return stray;
    }

    juce::TextEditor strayEditor;
    juce::TextButton strayButton;
    juce::Label strayLabel;
};

TEST_F(AccountPanel, EachLayoutShowsItsOwnControls) {
    struct Case {
        const char* id;
        bool signedOut, signedIn;
    };
    const Case cases[] = {
        {"titleLabel", true, true},           {"hintLabel", true, true},         {"statusLabel", true, true},
        {"syncStatusLabel", true, true},      {"emailLabel", true, false},       {"emailEditor", true, false},
        {"sendCodeButton", true, false},      {"codeLabel", true, false},        {"codeEditor", true, false},
        {"nicknameLabel", true, false},       {"nicknameEditor", true, false},   {"codeLoginButton", true, false},
        {"passwordLabel", true, true},        {"passwordEditor", true, true},    {"passwordLoginButton", true, false},
        {"newPasswordLabel", true, true},     {"newPasswordEditor", true, true}, {"confirmPasswordEditor", true, true},
        {"resetPasswordButton", true, false}, {"setPasswordButton", true, true}, {"accountLabel", false, true},
        {"renameLabel", false, true},         {"renameEditor", false, true},     {"renameButton", false, true},
        {"syncNowButton", false, true},       {"logoutButton", false, true},
    };
    // Fails at once when the number of controls and the number of rows differ, so a control added
    // to the panel cannot go without a stated visibility in both layouts.
    ASSERT_EQ(panel.getNumChildComponents(), static_cast<int>(std::size(cases))) << "a control the table misses";

    // Checks the layout flag and every row's visibility together. isVisible() reads the control's
    // own flag, so the panel need not be on screen.
    const auto expectLayout = [&](bool signedIn, const char* when) {
        EXPECT_EQ(panel.isLoggedIn(), signedIn) << when;
        for (const Case& c : cases)
            EXPECT_EQ(child(c.id).isVisible(), signedIn ? c.signedIn : c.signedOut) << c.id << ", " << when;
    };
    expectLayout(false, "as built");
    // From here each step moves to the opposite layout, first through the sign-in and sign-out
    // calls and then through the bare switch, so that both ways are tested in both directions.
    panel.setLoggedIn("dj@example.com", "DJ");
    expectLayout(true, "signed in");
    panel.setLoggedOut();
    expectLayout(false, "signed out");
    panel.setLoggedInVisible(true);
    expectLayout(true, "signed-in layout alone");
    panel.setLoggedInVisible(false);
    expectLayout(false, "signed-out layout alone");
}

TEST_F(AccountPanel, ControlsCarryTheirTextsFontsAndColours) {
    // What a label is expected to carry. The two fields that can fall back to the look-and-feel
    // have a marker for it, 0 or null, so a row says whether the panel sets a value of its own.
    struct LabelCase {
        const char* id;
        const char* text;
        float height;  // 0: the look-and-feel's
        bool bold;
        const juce::Colour* colour;  // null: the look-and-feel's
    };
    const LabelCase labels[] = {
        {"titleLabel", "帐号与同步", 15.0f, true, nullptr},
        {"hintLabel",
         "先在曲库最全的那台设备上登录——它的本地曲库会被收上去当基准；别的设备后登录就拉下来。顺序反了会丢歌。"
         "音频文件不同步，各设备自己要有文件；同步只认元数据，文件对不上显示“不在本机”。断网照常播本地歌。",
         12.0f, false, &AmbrelColours::warn},
        {"statusLabel", "", 12.0f, false, nullptr},
        {"syncStatusLabel", "", 12.0f, false, &AmbrelColours::textDim},
        {"emailLabel", "邮箱", 0, false, nullptr},
        {"codeLabel", "验证码（6 位）", 0, false, nullptr},
        {"nicknameLabel", "昵称（新用户必填，2–16 字）", 0, false, nullptr},
        {"passwordLabel", "密码", 0, false, nullptr},
        {"newPasswordLabel", "新密码（8–128 位）", 0, false, nullptr},
        {"accountLabel", "未登录", 0, false, nullptr},
        {"renameLabel", "改昵称", 0, false, nullptr},
    };
    // Read from a fresh label at run time, so rows with height 0 follow the current default font
    // and not a fixed number.
    const float defaultHeight = juce::Label().getFont().getHeight();
    for (const LabelCase& c : labels) {
        juce::Label& l = label(c.id);
        EXPECT_EQ(l.getText(), zh(c.text)) << c.id;
        EXPECT_FLOAT_EQ(l.getFont().getHeight(), c.height > 0 ? c.height : defaultHeight) << c.id;
        EXPECT_EQ(l.getFont().isBold(), c.bold) << c.id;
        // Works both ways: a null row fails if the panel sets a text colour of its own, and a
        // coloured row fails if it does not. Without this, findColour() could return a matching
        // default and hide a colour that was never set.
        EXPECT_EQ(l.isColourSpecified(juce::Label::textColourId), c.colour != nullptr) << c.id;
        if (c.colour != nullptr) {
            EXPECT_EQ(l.findColour(juce::Label::textColourId), *c.colour) << c.id;
        }
    }

    const std::pair<const char*, const char*> buttons[] = {
        {"sendCodeButton", "发送验证码"},
        {"codeLoginButton", "验证码登录"},
        {"passwordLoginButton", "密码登录"},
        {"resetPasswordButton", "用验证码重置密码"},
        {"setPasswordButton", "设置 / 修改密码"},
        {"renameButton", "改名"},
        {"syncNowButton", "立即同步"},
        {"logoutButton", "退出登录（本地曲库保留）"},
    };
    for (const auto& [id, text] : buttons) EXPECT_EQ(button(id).getButtonText(), zh(text)) << id;

    // A password character of 0 means that the editor shows its text in the clear; the three
    // password fields show stars.
    struct EditorCase {
        const char* id;
        juce::juce_wchar passwordCharacter;
        const char* whenEmpty;
    };
    const EditorCase editors[] = {
        {"emailEditor", 0, ""},
        {"codeEditor", 0, ""},
        {"nicknameEditor", 0, ""},
        {"passwordEditor", '*', ""},
        {"newPasswordEditor", '*', "新密码"},
        {"confirmPasswordEditor", '*', "再输一次新密码"},
        {"renameEditor", 0, ""},
    };
    for (const EditorCase& c : editors) {
        juce::TextEditor& e = editor(c.id);
        EXPECT_FALSE(e.isMultiLine()) << c.id;
        EXPECT_EQ(e.getPasswordCharacter(), c.passwordCharacter) << c.id;
        EXPECT_EQ(e.getTextToShowWhenEmpty(), zh(c.whenEmpty)) << c.id;
    }
}

// Inside an editor's outline: how many pixels carry ink at all, and how many
// are exactly the dim and the normal text colour (glyph cores drawn at full cover).
struct Ink {
    int lit, dim, normal;
};

// Paints the whole panel and counts pixels inside one editor, leaving out 2 pixels on each side
// for the outline. A 294 x 26 editor leaves 290 x 22, or 6380 pixels. Whatever is not exactly the
// surface colour counts as lit, blended glyph edges included, so dim and normal together can be
// less than lit.
Ink inkIn(AccountComponent& panel, const char* id) {
    const juce::Image image = render(panel);
    const auto area = panel.findChildWithID(id)->getBounds().reduced(2);
    const int all = area.getWidth() * area.getHeight();
    return {all - countPixels(image, area, AmbrelColours::surface), countPixels(image, area, AmbrelColours::textDim),
            countPixels(image, area, AmbrelColours::text)};
}

TEST_F(AccountPanel, EmptyNewPasswordFieldsShowTheirHintDimmedUntilTyped) {
    // The order of these three matters: they are destroyed in reverse, so the panel goes first and
    // the look-and-feel it draws with goes last.
    AmbrelLookAndFeel lookAndFeel;
    DefaultLookAndFeel scoped(lookAndFeel);
    AccountComponent drawn;  // new, so that its texts find the theme's face
    drawn.setBounds(0, 0, 420, 600);

    for (const char* id : {"newPasswordEditor", "confirmPasswordEditor"}) {
        const Ink ink = inkIn(drawn, id);
        EXPECT_GT(ink.lit, 50) << id << ": a hint is drawn";
        EXPECT_GT(ink.dim, 0) << id << ": in the dim colour";
        EXPECT_EQ(ink.normal, 0) << id << ": and not as typed text";
    }
    // Also a check on the measurement: an empty field without a hint must count exactly zero, so
    // the pixels counted in the other two come from their hints.
    EXPECT_EQ(inkIn(drawn, "passwordEditor").lit, 0) << "the password field has no hint";

    // Only one of the two fields is filled, so the last check can show that its neighbour still
    // draws a hint.
    dynamic_cast<juce::TextEditor*>(drawn.findChildWithID("newPasswordEditor"))->setText("secret");
    const Ink typed = inkIn(drawn, "newPasswordEditor");
    EXPECT_EQ(typed.dim, 0) << "typed text hides the hint";
    EXPECT_GT(typed.normal, 0) << "the stars are drawn as text";
    EXPECT_GT(inkIn(drawn, "confirmPasswordEditor").dim, 0);
}

// Signed out, the email row starts at 128 and is 26 high, so the send button follows at 154; its
// 28 and a gap of 4 put the code row at 186. In a row the label takes 110 of the 404 and the
// editor gets the other 294, from x = 118.
TEST_F(AccountPanel, StripsStackDownFromTheTopInEachLayout) {
    struct Case {
        Layout layout;
        const char* id;
        // Given as x, y, width and height in the panel's own coordinates.
        juce::Rectangle<int> bounds;
    };
    // 420 x 600: the working area is 404 wide from (8, 8); the common top
    // (title 22, hint 58, two status lines of 18, a gap of 4) ends at y = 128.
    const Case cases[] = {
        {Layout::signedOut, "titleLabel", {8, 8, 404, 22}},
        {Layout::signedOut, "hintLabel", {8, 30, 404, 58}},
        {Layout::signedOut, "syncStatusLabel", {8, 106, 404, 18}},
        {Layout::signedOut, "emailLabel", {8, 128, 110, 26}},
        {Layout::signedOut, "emailEditor", {118, 128, 294, 26}},
        {Layout::signedOut, "sendCodeButton", {8, 154, 170, 28}},
        {Layout::signedOut, "codeEditor", {118, 186, 294, 26}},
        {Layout::signedOut, "nicknameEditor", {118, 212, 294, 26}},
        {Layout::signedOut, "codeLoginButton", {8, 238, 170, 28}},
        {Layout::signedOut, "passwordEditor", {118, 270, 294, 26}},
        {Layout::signedOut, "passwordLoginButton", {8, 296, 170, 28}},
        {Layout::signedOut, "newPasswordEditor", {118, 328, 294, 26}},
        {Layout::signedOut, "confirmPasswordEditor", {8, 354, 404, 26}},
        {Layout::signedOut, "resetPasswordButton", {8, 380, 190, 28}},
        {Layout::signedOut, "setPasswordButton", {8, 412, 170, 28}},
        {Layout::signedIn, "statusLabel", {8, 88, 404, 18}},
        {Layout::signedIn, "accountLabel", {8, 128, 404, 20}},
        {Layout::signedIn, "renameLabel", {8, 148, 110, 26}},
        {Layout::signedIn, "renameEditor", {118, 148, 294, 26}},
        {Layout::signedIn, "renameButton", {8, 174, 90, 28}},
        {Layout::signedIn, "syncNowButton", {8, 206, 120, 28}},
        {Layout::signedIn, "logoutButton", {8, 238, 230, 28}},
        {Layout::signedIn, "passwordLabel", {8, 270, 110, 26}},
        {Layout::signedIn, "passwordEditor", {118, 270, 294, 26}},
        {Layout::signedIn, "newPasswordEditor", {118, 296, 294, 26}},
        {Layout::signedIn, "confirmPasswordEditor", {8, 322, 404, 26}},
        {Layout::signedIn, "setPasswordButton", {8, 348, 170, 28}},
    };
    for (const Case& c : cases) {
        // The layout has to be set before the bounds are read, because a control in both layouts
        // can move: setPasswordButton is at y = 412 signed out and at 348 signed in.
        show(c.layout);
        EXPECT_EQ(child(c.id).getBounds(), c.bounds)
            << c.id << (c.layout == Layout::signedIn ? " signed in: " : " signed out: ")
            << child(c.id).getBounds().toString();
    }
}

TEST_F(AccountPanel, ANarrowPanelCapsButtonsAndLeavesEditorsNoWidth) {
    panel.setBounds(0, 0, 150, 600);  // a working area 134 wide
    // Buttons are cut to the width there is: the reset button wants 190 and gets 134. The email
    // row's label keeps its 110, which leaves the editor 134 - 110 = 24.
    const std::pair<const char*, int> widths[] = {
        {"sendCodeButton", 134}, {"resetPasswordButton", 134}, {"setPasswordButton", 134}, {"emailEditor", 24}};
    for (const auto& [id, width] : widths) EXPECT_EQ(child(id).getWidth(), width) << id;
    show(Layout::signedIn);
    // Buttons that fit keep their own widths, 90 and 120; the logout button wants 230 and is cut
    // to 134.
    const std::pair<const char*, int> signedInWidths[] = {
        {"renameButton", 90}, {"syncNowButton", 120}, {"logoutButton", 134}, {"setPasswordButton", 134}};
    for (const auto& [id, width] : signedInWidths) EXPECT_EQ(child(id).getWidth(), width) << id;

    // The working area is 112 - 16 = 96 wide, less than the label's 110. The label takes all of it
    // and the editor is left at x = 8 + 96 = 104 with no width, not a negative one.
    panel.setBounds(0, 0, 112, 600);  // narrower than a row's label
    for (const char* id : {"renameEditor", "passwordEditor", "newPasswordEditor"}) {
        EXPECT_EQ(child(id).getWidth(), 0) << id;
        EXPECT_EQ(child(id).getX(), 104) << id;
    }
    EXPECT_EQ(child("renameLabel").getWidth(), 96);
}

TEST_F(AccountPanel, NoSizeMakesControlsOverlapOrLeaveTheMargin) {
    // These run from roomy through too narrow and too short down to 10 x 10, where two margins of
    // 8 leave no area and every visible control must therefore be empty.
    const juce::Rectangle<int> sizes[] = {{0, 0, 420, 600}, {0, 0, 150, 600}, {0, 0, 112, 600}, {0, 0, 120, 140},
                                          {0, 0, 420, 230}, {0, 0, 40, 40},   {0, 0, 10, 10}};
    for (const Layout layout : {Layout::signedOut, Layout::signedIn}) {
        show(layout);
        for (const auto& size : sizes) {
            // The layout was chosen before the loop over sizes, so each resize has to place the
            // controls for the layout now showing.
            panel.setBounds(size);
            expectTiledWithoutOverlap(size.toString().toStdString() +
                                      (layout == Layout::signedIn ? " signed in" : " signed out"));
        }
    }
    // A strip that does not fit gets what is left, then nothing.
    show(Layout::signedOut);
    panel.setBounds(0, 0, 420, 230);  // the area ends at y = 222, inside the nickname row
    // The row starts at 212 and wants 26, but only 222 - 212 = 10 remain. The login button comes
    // after it and gets no height.
    EXPECT_EQ(child("nicknameEditor").getBounds(), juce::Rectangle<int>(118, 212, 294, 10));
    EXPECT_EQ(child("codeLoginButton").getHeight(), 0);
}

// Which fields each button reads, in which order, from the texts in kTyped.
struct ButtonCase {
    Layout layout;
    const char* button;
    Call expected;
};

// setPasswordButton has two rows because both layouts show it, and it must hand over the same
// fields in each. The confirmation differs from the new password in its last letter, so the reset
// and set rows also show that the panel passes a mismatch on and leaves the comparing to its
// owner.
const ButtonCase kButtons[] = {
    {Layout::signedOut, "sendCodeButton", {"onSendCode", {" dj@example.com"}}},
    {Layout::signedOut, "codeLoginButton", {"onVerifyCode", {" dj@example.com", "123 456", "小明 DJ"}}},
    {Layout::signedOut, "passwordLoginButton", {"onPasswordLogin", {" dj@example.com", "  pass word  "}}},
    {Layout::signedOut,
     "resetPasswordButton",
     {"onPasswordReset", {" dj@example.com", "123 456", "新密码 abc", "新密码 abd"}}},
    {Layout::signedOut, "setPasswordButton", {"onSetPassword", {"  pass word  ", "新密码 abc", "新密码 abd"}}},
    {Layout::signedIn, "setPasswordButton", {"onSetPassword", {"  pass word  ", "新密码 abc", "新密码 abd"}}},
    {Layout::signedIn, "renameButton", {"onRename", {"夜班 DJ"}}},
    {Layout::signedIn, "syncNowButton", {"onSyncNow", {}}},
    {Layout::signedIn, "logoutButton", {"onLogout", {}}},
};

TEST_F(AccountPanel, EachButtonHandsItsFieldsAsTypedAndChangesNothing) {
    recordCalls();
    typeIntoEveryField();
    // Both lines get a known text first, so that a button which writes or clears either one is
    // noticed.
    panel.setStatus("before");
    panel.setSyncStatus("synced before");
    for (const ButtonCase& c : kButtons) {
        show(c.layout);
        // The log starts empty for each row, so a size of 1 proves that this click fired one
        // callback and no second one. The size is asserted before calls[0] is read.
        calls.clear();
        ASSERT_TRUE(clickButton(button(c.button))) << c.button;
        ASSERT_EQ(calls.size(), 1u) << c.button;
        EXPECT_EQ(calls[0], c.expected) << c.button << " gave " << calls[0];
        // A click on a login or logout button does not switch the layout by itself; that waits for
        // the owner to call setLoggedIn() or setLoggedOut().
        EXPECT_EQ(panel.isLoggedIn(), c.layout == Layout::signedIn) << c.button;
        EXPECT_EQ(panel.getStatusText(), "before") << c.button;
        EXPECT_EQ(panel.getSyncStatusText(), "synced before") << c.button;
        expectTypedTextsKept(std::string("after ") + c.button);
    }
}

TEST_F(AccountPanel, EmptyFieldsArePassedAsEmptyTexts) {
    recordCalls();
    for (const ButtonCase& c : kButtons) {
        show(c.layout);
        calls.clear();
        ASSERT_TRUE(clickButton(button(c.button))) << c.button;
        ASSERT_EQ(calls.size(), 1u) << c.button;
        // Args(n) builds n empty strings, so the expected call keeps the callback and the argument
        // count of its row: onVerifyCode must come with three empty texts and onSyncNow with none.
        // An empty field does not stop the call.
        EXPECT_EQ(calls[0], (Call{c.expected.callback, Args(c.expected.args.size())}))
            << c.button << " gave " << calls[0];
    }
}

TEST_F(AccountPanel, ButtonsWithoutACallbackDoNothing) {
    typeIntoEveryField();
    // recordCalls() has not run, so no callback is set. Each click must still go through and leave
    // the layout, both status lines and the typed texts as they were.
    for (const ButtonCase& c : kButtons) {
        show(c.layout);
        ASSERT_TRUE(clickButton(button(c.button))) << c.button;
        EXPECT_EQ(panel.isLoggedIn(), c.layout == Layout::signedIn) << c.button;
    }
    EXPECT_TRUE(panel.getStatusText().isEmpty());
    EXPECT_TRUE(panel.getSyncStatusText().isEmpty());
    expectTypedTextsKept("after clicks with no callbacks");
}

TEST_F(AccountPanel, SignInAndOutWriteTheAccountAndStatusLines) {
    EXPECT_FALSE(panel.isLoggedIn());
    EXPECT_TRUE(panel.getStatusText().isEmpty());
    EXPECT_TRUE(panel.getSyncStatusText().isEmpty());
    EXPECT_EQ(panel.getAccountText(), zh("未登录"));

    // Written before the sign-in, so that the check after it can tell a line left alone from one
    // that was empty all along.
    panel.setSyncStatus(zh("上次同步：刚刚"));
    panel.setLoggedIn("dj@example.com", "小明 DJ");
    EXPECT_TRUE(panel.isLoggedIn());
    EXPECT_EQ(panel.getAccountText(), zh("已登录：小明 DJ（dj@example.com）"));
    EXPECT_EQ(panel.getStatusText(), zh("登录成功"));
    EXPECT_EQ(panel.getSyncStatusText(), zh("上次同步：刚刚")) << "signing in leaves the sync line";

    // An owner restoring a saved sign-in writes its own message afterwards.
    panel.setStatus(zh("已恢复登录"));
    EXPECT_EQ(panel.getStatusText(), zh("已恢复登录"));
    EXPECT_EQ(panel.getSyncStatusText(), zh("上次同步：刚刚"));
    // A second sign-in without a sign-out replaces the account line. With an empty nickname,
    // nothing stands between the colon and the bracket.
    panel.setLoggedIn("b@example.com", "");
    EXPECT_EQ(panel.getAccountText(), zh("已登录：（b@example.com）"));

    // Unlike a sign-in, a sign-out clears the sync line as well as writing its own status text.
    panel.setLoggedOut();
    EXPECT_FALSE(panel.isLoggedIn());
    EXPECT_EQ(panel.getStatusText(), zh("未登录（可先不登录，直接播本地歌）"));
    EXPECT_TRUE(panel.getSyncStatusText().isEmpty());

    // The sign-out emptied the sync line, so it is filled again to give the layout switch
    // something it could wrongly clear.
    panel.setSyncStatus(zh("同步失败：offline"));
    panel.setLoggedInVisible(true);
    EXPECT_EQ(panel.getStatusText(), zh("未登录（可先不登录，直接播本地歌）")) << "a layout switch writes no line";
    EXPECT_EQ(panel.getSyncStatusText(), zh("同步失败：offline"));
}

// Covers all seven editors, password fields included: neither a sign-in nor a sign-out clears what
// was typed.
TEST_F(AccountPanel, FieldsKeepTheirTextsAcrossLayoutsAndSignIns) {
    typeIntoEveryField();
    panel.setLoggedIn("dj@example.com", "DJ");
    expectTypedTextsKept("signed in");
    panel.setLoggedOut();
    expectTypedTextsKept("signed out");
    // The signed-in layout is already showing when setLoggedIn() comes, so this covers a sign-in
    // that changes no visibility, here with another account.
    panel.setLoggedInVisible(true);
    panel.setLoggedIn("other@example.com", "other");
    expectTypedTextsKept("signed in again");
}

}  // namespace
}  // namespace quorvel::test
