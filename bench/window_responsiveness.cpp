// window_responsiveness <folder> [seconds]
// Opens the main window, drops a folder of audio files onto its queue as a
// user would, starts playing once they are in, and measures how long the
// window went without repainting meanwhile: a small clock in its corner asks
// for a repaint every 5 ms, and every paint it gets is timed. Prints the
// longest gap, the 99th percentile and how long the import took.
// Run it on a display with an audio device (scripts/with-test-env).
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "controller/AppServices.h"
#include "controller/MainComponent.h"
#include "shell/SettingsFile.h"
#include "ui/theme/AmbrelLookAndFeel.h"

namespace {

// A two-pixel corner that wants repainting all the time.
class PaintClock : public juce::Component, private juce::Timer {
public:
    PaintClock() {
        setInterceptsMouseClicks(false, false);
        startTimer(5);
    }
    void paint(juce::Graphics& g) override {
        times.push_back(juce::Time::getMillisecondCounterHiRes());
        g.fillAll(times.size() % 2 == 0 ? juce::Colours::black : juce::Colours::darkgrey);
    }
    std::vector<double> times;

private:
    void timerCallback() override { repaint(); }
};

class ResponsivenessRun : public juce::JUCEApplication {
public:
    const juce::String getApplicationName() override { return "Quorvel"; }
    const juce::String getApplicationVersion() override { return "bench"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override {
        const juce::StringArray args = getCommandLineParameterArray();
        if (args.isEmpty() || !juce::File::isAbsolutePath(args[0])) {
            std::cerr << "usage: window_responsiveness <absolute folder> [seconds]" << std::endl;
            setApplicationReturnValue(2);
            quit();
            return;
        }
        folder = args[0];
        seconds = args.size() > 1 ? args[1].getIntValue() : 30;
        settings.setStorageParameters(quorvel::settingsFileOptions());
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
        services = std::make_unique<quorvel::AppServices>(settings, quorvel::AppServices::Options{});
        content = new quorvel::MainComponent(*services);
        content->addAndMakeVisible(clock);
        clock.setBounds(0, 0, 2, 2);
        window = std::make_unique<juce::DocumentWindow>("Quorvel", juce::Colours::black, 0);
        window->setUsingNativeTitleBar(true);
        window->setContentOwned(content, true);
        window->centreWithSize(1100, 780);
        window->setVisible(true);
        juce::Timer::callAfterDelay(1000, [this] { begin(); });
    }

    void shutdown() override {
        window = nullptr;
        services = nullptr;
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

private:
    void begin() {
        started = juce::Time::getMillisecondCounterHiRes();
        firstPaint = clock.times.size();
        content->addPaths({folder});
        poll();
    }

    void poll() {
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (imported == 0.0 && !services->importer.isBusy()) {
            imported = now;
            content->onPlayPause();
        }
        if (now - started < seconds * 1000.0) {
            juce::Timer::callAfterDelay(50, [this] { poll(); });
            return;
        }
        report();
        quit();
    }

    void report() {
        std::vector<double> gaps;
        for (size_t i = firstPaint + 1; i < clock.times.size(); ++i)
            gaps.push_back(clock.times[i] - clock.times[i - 1]);
        std::sort(gaps.begin(), gaps.end());
        std::cout << "tracks imported: " << services->catalogue.tracks().size() << "\n"
                  << "import of the folder: " << (imported - started) / 1000.0 << " s\n"
                  << "repaints: " << gaps.size() + 1 << " in " << seconds << " s\n";
        if (!gaps.empty())
            std::cout << "longest gap between repaints: " << gaps.back() << " ms\n"
                      << "99th percentile gap: " << gaps[gaps.size() * 99 / 100] << " ms\n"
                      << "median gap: " << gaps[gaps.size() / 2] << " ms\n";
        std::cout << "playing: " << services->playback.isPlaying()
                  << ", underruns: " << services->output.underruns.load() << std::endl;
    }

    juce::ApplicationProperties settings;
    quorvel::AmbrelLookAndFeel lookAndFeel;
    std::unique_ptr<quorvel::AppServices> services;
    quorvel::MainComponent* content = nullptr;
    PaintClock clock;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::String folder;
    int seconds = 30;
    double started = 0.0, imported = 0.0;
    size_t firstPaint = 0;
};

}  // namespace

START_JUCE_APPLICATION(ResponsivenessRun)
