#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

#include "controller/AppServices.h"
#include "controller/MainComponent.h"
#include "desktop/DesktopControl.h"
#include "desktop/MprisBus.h"
#include "shell/SettingsFile.h"
#include "shell/SmokeOptions.h"
#include "shell/SmokeRun.h"
#include "shell/VersionOption.h"
#include "shell/WindowReport.h"
#include "ui/theme/AmbrelColours.h"
#include "ui/theme/AmbrelLookAndFeel.h"

namespace quorvel {

class QuorvelApplication : public juce::JUCEApplication {
public:
    const juce::String getApplicationName() override { return "Quorvel"; }
    const juce::String getApplicationVersion() override { return JUCE_APPLICATION_VERSION_STRING; }
    bool moreThanOneInstanceAllowed() override { return false; }
    // JUCE 7 hands nothing over on Linux (its broadcast is empty there): a
    // second start's --mix-now comes by the session bus (see shutdown).
    void anotherInstanceStarted(const juce::String& commandLine) override {
        if (desktop != nullptr && juce::StringArray::fromTokens(commandLine, true).contains("--mix-now"))
            desktop->mixNow();
    }

    // The command line JUCE passes here has quotes added around arguments
    // with spaces; the arguments themselves come as the program got them.
    void initialise(const juce::String&) override {
        initialised = true;
        const SmokeOptions smoke = SmokeOptions::parse(getCommandLineParameterArray());
        if (smoke.requested && !smoke.enabled()) {
            std::cout << "[smoke] " << smoke.error << std::endl;
            setApplicationReturnValue(1);
            quit();
            return;
        }

        settings.setStorageParameters(settingsFileOptions());

        lookAndFeel = std::make_unique<AmbrelLookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());

        services = std::make_unique<AppServices>(
            settings, smoke.enabled() ? SmokeRun::servicesOptions(smoke) : AppServices::Options{});
        auto* content = new MainComponent(*services);
        content->onTick = [content] { writeWindowReport(*content); };
        mainWindow = std::make_unique<MainWindow>(getApplicationName(), content);
        if (smoke.enabled()) smokeRun = std::make_unique<SmokeRun>(*services, *content, smoke);
        desktop = std::make_unique<DesktopControl>(*services, *content,
                                                   DesktopControl::Shell{[this] { systemRequestedQuit(); }, [this] {
                                                                             mainWindow->setMinimised(false);
                                                                             mainWindow->toFront(true);
                                                                         }});
        // For timing a launch: the moment the window is on screen.
        if (smoke.enabled())
            std::cout << "[smoke] window shown epochMs=" << juce::Time::currentTimeMillis() << std::endl;
    }

    void shutdown() override {
        // JUCE skips initialise and ends a start here when another instance
        // holds the single-instance lock; only --mix-now is passed on to it.
        if (!initialised) {
            if (getCommandLineParameterArray().contains("--mix-now")) {
                juce::String error;
                const bool asked = askRunningQuorvelToMixNow(error);
                if (!asked) std::cerr << error << std::endl;
                setApplicationReturnValue(asked ? 0 : 1);
                return;
            }
            std::cerr << "Quorvel is already running" << std::endl;
            setApplicationReturnValue(1);
            return;
        }
        desktop = nullptr;
        smokeRun = nullptr;
        mainWindow = nullptr;
        services = nullptr;
        lookAndFeel = nullptr;
        settings.saveIfNeeded();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

    void systemRequestedQuit() override { quit(); }

    class MainWindow : public juce::DocumentWindow {
    public:
        MainWindow(const juce::String& name, juce::Component* content)
            : DocumentWindow(name, AmbrelColours::background, DocumentWindow::allButtons) {
            setUsingNativeTitleBar(true);
            setContentOwned(content, true);
            setResizable(true, true);
            setResizeLimits(kSmallestWidth, kSmallestHeight, 16384, 16384);
            // 1280 × 800, or what the screen has room for: a laptop's 768
            // pixels less the desktop's panels and the frame's title bar.
            juce::Rectangle<int> room(1280, 800 + kFrameHeight);
            if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
                room = display->userArea;
            centreWithSize(juce::jlimit(kSmallestWidth, 1280, room.getWidth()),
                           juce::jlimit(kSmallestHeight, 800, room.getHeight() - kFrameHeight));
            // The frame never keeps the keyboard for itself: when the window
            // gets the focus, the content does, and the window's keys work.
            setWantsKeyboardFocus(false);
            setVisible(true);
            content->grabKeyboardFocus();
        }

        void closeButtonPressed() override { JUCEApplication::getInstance()->systemRequestedQuit(); }

    private:
        static constexpr int kSmallestWidth = 960, kSmallestHeight = 640, kFrameHeight = 32;
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
    };

private:
    bool initialised = false;
    juce::ApplicationProperties settings;
    std::unique_ptr<AmbrelLookAndFeel> lookAndFeel;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<SmokeRun> smokeRun;
    std::unique_ptr<DesktopControl> desktop;
};

}  // namespace quorvel

// START_JUCE_APPLICATION, with --version answered before JUCE starts: no
// display, window or audio device, and no single-instance forwarding.
JUCE_CREATE_APPLICATION_DEFINE(quorvel::QuorvelApplication)

int main(int argc, char* argv[]) {
    if (quorvel::answerVersionOption(argc, argv, std::cout)) return 0;
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
