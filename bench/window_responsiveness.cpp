// window_responsiveness <folder> [seconds] [--seed]
// Opens the main window, drops a folder of audio files onto its queue as a
// user would (with --seed: imports the seed's two analysed tracks from the
// music folder instead, as the seed button does, so the decks have grids), starts playing once they are
// in, and measures how long the window went without repainting meanwhile: a
// small clock in its corner asks for a repaint every 5 ms, and every paint it
// gets is timed. Prints the longest gap, the 99th percentile and how long the
// import took, and what drawing the decks cost the message thread per frame
// while playing: two empty one-pixel components inside the playing deck's
// close-up, one behind the decks and one in front of them, are painted just
// before and just after them in every frame the close-up is drawn.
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

// Empty: only the time it is painted at counts.
class PaintStamp : public juce::Component {
public:
    PaintStamp() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics&) override { times.push_back(juce::Time::getMillisecondCounterHiRes()); }
    std::vector<double> times;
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
        seed = args.contains("--seed");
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
        // Inside the playing deck's close-up: painted whenever it is.
        content->addAndMakeVisible(before);
        before.toBack();
        content->addAndMakeVisible(after);
        auto& closeUp = content->getNowDeck().getCloseUp();
        const auto at = content->getLocalArea(&closeUp, closeUp.getLocalBounds()).getTopLeft() + juce::Point<int>(3, 3);
        before.setBounds(at.x, at.y, 1, 1);
        after.setBounds(at.x, at.y, 1, 1);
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
        if (seed) {
            content->onImportSeed();
        } else {
            content->addPaths({folder});
        }
        poll();
    }

    void poll() {
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (imported == 0.0 && !services->importer.isBusy()) {
            imported = now;
            content->onPlayPause();
        }
        if (colouredFrom == 0.0 && content->getNowDeck().getWaveform().hasBands()) colouredFrom = now;
        // Frames drawn from here on are the playing decks'.
        if (playingFrom == 0.0 && services->playback.isPlaying() && !services->playback.isWaitingForAudio()) {
            playingFrom = now;
            firstStamp = before.times.size();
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
        reportDecks();
    }

    // Each of `before`'s paints from the start of play, with `after`'s next.
    void reportDecks() {
        std::vector<double> costs, singleColour, coloured;
        size_t j = 0;
        for (size_t i = firstStamp; i < before.times.size(); ++i) {
            while (j < after.times.size() && after.times[j] < before.times[i]) ++j;
            if (j == after.times.size()) break;
            if (i + 1 < before.times.size() && before.times[i + 1] < after.times[j]) continue;
            costs.push_back(after.times[j] - before.times[i]);
            (colouredFrom > 0.0 && before.times[i] >= colouredFrom ? coloured : singleColour).push_back(costs.back());
        }
        const double playedSeconds = (juce::Time::getMillisecondCounterHiRes() - playingFrom) / 1000.0;
        if (costs.empty() || playingFrom == 0.0) {
            std::cout << "deck frames: none drawn while playing" << std::endl;
            return;
        }
        std::sort(costs.begin(), costs.end());
        auto& deck = content->getNowDeck();
        std::cout << "deck frames while playing: " << costs.size() << " in " << playedSeconds << " s ("
                  << costs.size() / playedSeconds << " a second), coloured: "
                  << (deck.getWaveform().hasBands() ? "yes" : "no")
                  << ", grid: " << (deck.getCloseUp().getGrid().hasBeats() ? "yes" : "no") << "\n"
                  << "deck draw per frame: median " << costs[costs.size() / 2] << " ms, 99th percentile "
                  << costs[costs.size() * 99 / 100] << " ms, longest " << costs.back() << " ms" << std::endl;
        for (auto* part : {&singleColour, &coloured}) {
            if (part->empty()) continue;
            std::sort(part->begin(), part->end());
            std::cout << "  " << (part == &coloured ? "coloured (from the bands)" : "single colour (the thumbnail)")
                      << ": " << part->size() << " frames, median " << (*part)[part->size() / 2]
                      << " ms, 99th percentile " << (*part)[part->size() * 99 / 100] << " ms, longest "
                      << part->back() << " ms" << std::endl;
        }

        // The two decks alone, every child, painted whole into an image as
        // the window would if all of them were dirty at once.
        constexpr int kRenders = 100;
        juce::Image image(juce::Image::ARGB, deck.getWidth(), deck.getHeight(), true);
        for (quorvel::DeckComponent* d : {&content->getNowDeck(), &content->getNextDeck()}) {
            const double from = juce::Time::getMillisecondCounterHiRes();
            for (int i = 0; i < kRenders; ++i) {
                juce::Graphics g(image);
                d->getCloseUp().showAt(juce::Time::getMillisecondCounterHiRes());
                d->paintEntireComponent(g, true);
            }
            std::cout << (d == &deck ? "playing" : "next") << " deck painted whole: "
                      << (juce::Time::getMillisecondCounterHiRes() - from) / kRenders << " ms" << std::endl;
        }
    }

    juce::ApplicationProperties settings;
    quorvel::AmbrelLookAndFeel lookAndFeel;
    std::unique_ptr<quorvel::AppServices> services;
    quorvel::MainComponent* content = nullptr;
    PaintClock clock;
    PaintStamp before, after;
    bool seed = false;
    double playingFrom = 0.0;
    double colouredFrom = 0.0;  // when the playing deck first had its bands
    size_t firstStamp = 0;
    std::unique_ptr<juce::DocumentWindow> window;
    juce::String folder;
    int seconds = 30;
    double started = 0.0, imported = 0.0;
    size_t firstPaint = 0;
};

}  // namespace

START_JUCE_APPLICATION(ResponsivenessRun)
