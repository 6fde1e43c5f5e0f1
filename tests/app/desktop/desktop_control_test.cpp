// The desktop's controls over the session bus, as a desktop sends them
// (gdbus, dbus-monitor and a second start of Quorvel, as child processes),
// reaching the real window and services playing into JACK, and judged by
// what the device plays: sound after Play, silence soon after Pause, the
// next track's tone after Next and after the launcher's mix now; and what
// the bus says (the status read back, the changes announced) following what
// is heard. The two seed tracks are tones of their own: 110 and 220 Hz.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "app/controller/controller_home.h"
#include "app/controller/open_window.h"
#include "app/support/audio_fixtures.h"
#include "app/support/jack_listener.h"
#include "app/support/view_test_support.h"
#include "desktop/DesktopControl.h"
#include "desktop/MprisBus.h"

namespace qt = quorvel::test;
using quorvel::DesktopControl;
using quorvel::MprisBus;

namespace {

const juce::String velvet = "Velvet Circuit (Extended Club Mix)";
const juce::String glass = "Glass Harbour (Sunrise Extended Mix)";

struct Finished {
    int exitCode = -1;
    juce::String output;
};

// A program run to its end while the message thread goes on (the calls it
// makes are carried out there).
Finished runPumping(const juce::StringArray& command, int timeoutMs = 15000) {
    juce::ChildProcess child;
    Finished run;
    if (!child.start(command)) {
        run.output = "could not start " + command[0];
        return run;
    }
    qt::runMessagesUntil([&] { return !child.isRunning(); }, timeoutMs);
    if (child.isRunning()) {
        child.kill();
        run.output = command.joinIntoString(" ") + " did not end";
        return run;
    }
    run.output = child.readAllProcessOutput().trim();
    run.exitCode = static_cast<int>(child.getExitCode());
    return run;
}

juce::StringArray busCommand(const juce::String& method, const juce::StringArray& args = {}) {
    juce::StringArray command{"gdbus", "call", "--session", "--dest", MprisBus::busName, "--object-path",
                              MprisBus::objectPath, "--method", method};
    command.addArray(args);
    return command;
}

class Desktop : public qt::ControllerHome {
protected:
    void SetUp() override {
        placeSeedFilesInMusicFolder(40.0);
        window = std::make_unique<qt::OpenWindow>(properties);
        window->setSize(1100, 780);
        ASSERT_TRUE(qt::clickButton(window->getQueue().getSeedButton()));
        ASSERT_EQ(window->getServices().catalogue.tracks().size(), 2u);
        desktop = std::make_unique<DesktopControl>(window->getServices(), *window,
                                                   DesktopControl::Shell{[this] { ++quits; }, [this] { ++raises; }});
        ASSERT_EQ(desktop->bus().waitWhileConnecting(5000), MprisBus::Link::serving)
            << desktop->bus().unavailableReason();
    }
    void TearDown() override {
        if (window != nullptr) window->getServices().pausePlayback();
        desktop.reset();
        window.reset();
    }

    // A player method, answered without an error.
    void call(const juce::String& method, const juce::String& interface = "org.mpris.MediaPlayer2.Player") {
        const Finished run = runPumping(busCommand(interface + "." + method));
        EXPECT_EQ(run.exitCode, 0) << method << ": " << run.output;
    }
    juce::String property(const juce::String& name) {
        return runPumping(busCommand("org.freedesktop.DBus.Properties.Get", {"org.mpris.MediaPlayer2.Player", name}))
            .output;
    }

    std::unique_ptr<qt::OpenWindow> window;
    std::unique_ptr<DesktopControl> desktop;
    int quits = 0, raises = 0;
};

// With a recorder on the application's JACK outputs and a monitor of the
// announced changes.
class DesktopHeard : public Desktop {
protected:
    void SetUp() override {
        Desktop::SetUp();
        if (HasFatalFailure()) return;
        juce::AudioIODevice* device = window->getServices().deviceManager.getCurrentAudioDevice();
        ASSERT_TRUE(device != nullptr && device->getTypeName() == "JACK")
            << "the window plays into " << (device != nullptr ? device->getTypeName() : juce::String("no device"))
            << ", not JACK: run through scripts/with-test-env";
        recorder = std::make_unique<qt::JackListener>("", "desktop_test_rec", 120.0);
        ASSERT_TRUE(recorder->isOpen()) << "no JACK server: run through scripts/with-test-env";
        const std::vector<std::string> played = recorder->outputsOf("JUCEJack");
        ASSERT_TRUE(played.size() >= 2 && recorder->connectFrom(played[0], 0) && recorder->connectFrom(played[1], 1))
            << "no two output ports of JUCEJack to record";
        rate = recorder->sampleRate();
        const juce::File log = scratch.file("monitor.txt");
        ASSERT_TRUE(monitor.start(juce::StringArray{
            "sh", "-c",
            "exec dbus-monitor --session \"type='signal',interface='org.freedesktop.DBus.Properties',path='" +
                juce::String(MprisBus::objectPath) + "'\" > '" + log.getFullPathName() + "'"}));
        // Its first lines are its own connection's: listening from then on.
        ASSERT_TRUE(qt::runMessagesUntil([&] { return log.getSize() > 0; }, 5000)) << "dbus-monitor said nothing";
    }
    void TearDown() override {
        monitor.kill();
        Desktop::TearDown();
    }
    juce::String announced() const { return scratch.file("monitor.txt").loadFileAsString(); }

    jack_nframes_t at(double secondsAfter, jack_nframes_t from) const {
        return from + static_cast<jack_nframes_t>(secondsAfter * rate);
    }
    // The recording from `from` for `seconds`, once recorded (the message
    // thread goes on meanwhile), its two channels summed to mono.
    std::vector<float> heard(jack_nframes_t from, double seconds) {
        const jack_nframes_t to = at(seconds, from);
        qt::runMessagesUntil([&] { return recorder->waitFor(to, 0); }, static_cast<int>(seconds * 1000) + 10000);
        const std::vector<std::vector<float>> both = recorder->between(from, to);
        std::vector<float> mono(both[0].size());
        for (size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * (both[0][i] + both[1][i]);
        return mono;
    }
    // Tenths of a second as heard: '.' silence, 'A' the first track's tone,
    // 'B' the second's, '+' both.
    std::string timeline(const std::vector<float>& x) const {
        std::string line;
        const size_t step = static_cast<size_t>(rate / 10);
        for (size_t i = 0; i + step <= x.size(); i += step) {
            if (qt::peakOf(x, i, i + step) < 0.01) {
                line += '.';
                continue;
            }
            const double a = qt::tonePower(x, i, step, 110.0, rate), b = qt::tonePower(x, i, step, 220.0, rate);
            line += a > 10.0 * b ? 'A' : b > 10.0 * a ? 'B' : '+';
        }
        return line;
    }

    // On the server the window plays into: what it plays, every sample at
    // its JACK frame time, so that a moment the test notes (now()) can be
    // found in the recording.
    std::unique_ptr<qt::JackListener> recorder;
    double rate = 44100.0;
    juce::ChildProcess monitor;
};

TEST_F(DesktopHeard, PlayPauseAndNextFromTheBusAreHeard) {
    EXPECT_EQ(property("PlaybackStatus"), "(<'Stopped'>,)");
    EXPECT_EQ(property("CanPlay"), "(<true>,)");
    EXPECT_TRUE(property("Metadata").contains(velvet)) << "before the start, the track a start plays";

    // Play: sound once the first track is decoded, the first track's tone.
    const jack_nframes_t playAt = recorder->now();
    call("Play");
    EXPECT_EQ(property("PlaybackStatus"), "(<'Playing'>,)") << "read after the call, the state it made";
    const std::vector<float> started = heard(playAt, 3.0);
    const std::string afterPlay = timeline(started);
    const size_t soundAt = afterPlay.find_first_not_of('.');
    ASSERT_NE(soundAt, std::string::npos) << "nothing heard in 3 s after Play";
    std::cout << "Play: sound from " << soundAt / 10.0 << " s; " << afterPlay << std::endl;
    EXPECT_EQ(afterPlay.find_first_not_of('A', soundAt), std::string::npos)
        << "after Play, the first track and nothing else: " << afterPlay;
    EXPECT_EQ(property("CanGoNext"), "(<true>,)");

    // Pause: silent within a few device blocks of the answer.
    const jack_nframes_t pauseAt = recorder->now();
    call("Pause");
    const jack_nframes_t pausedAt = recorder->now();
    EXPECT_EQ(property("PlaybackStatus"), "(<'Paused'>,)");
    EXPECT_EQ(property("CanGoNext"), "(<false>,)") << "a skip is ignored while paused";
    const std::vector<float> aroundPause = heard(pauseAt - static_cast<jack_nframes_t>(rate / 2), 2.5);
    size_t lastLoud = 0;
    for (size_t i = 0; i < aroundPause.size(); ++i)
        if (std::fabs(aroundPause[i]) >= 0.001f) lastLoud = i;
    const double silentAfterAnswer = (static_cast<double>(lastLoud) - (rate / 2 + (pausedAt - pauseAt))) / rate;
    std::cout << "Pause: call " << (pausedAt - pauseAt) / rate * 1000 << " ms, last sound "
              << silentAfterAnswer * 1000 << " ms after its answer; " << timeline(aroundPause) << std::endl;
    EXPECT_GT(qt::peakOf(aroundPause, 0, static_cast<size_t>(rate / 2)), 0.05) << "playing before the pause";
    EXPECT_LT(silentAfterAnswer, 0.1) << "still sounding after the pause was answered";

    // PlayPause resumes the same track.
    const jack_nframes_t resumeAt = recorder->now();
    call("PlayPause");
    const std::string resumed = timeline(heard(resumeAt, 2.0));
    const size_t resumedAt = resumed.find_first_not_of('.');
    std::cout << "PlayPause: sound from " << resumedAt / 10.0 << " s; " << resumed << std::endl;
    EXPECT_LE(resumedAt, 5u) << "PlayPause to sound: " << resumed;
    EXPECT_EQ(resumed.find_first_not_of('A', resumedAt), std::string::npos) << resumed;

    // Next: the second track's tone, and the metadata with it.
    const jack_nframes_t nextAt = recorder->now();
    call("Next");
    // When the window's state names the second track as heard, and when
    // the bus does.
    jack_nframes_t switchedAt = 0, announcedAt = 0;
    ASSERT_TRUE(qt::runMessagesUntil(
        [&] {
            if (switchedAt == 0 && window->getServices().playback.getState().current == glass)
                switchedAt = recorder->now();
            if (announcedAt == 0 && property("Metadata").contains(glass)) announcedAt = recorder->now();
            return switchedAt != 0 && announcedAt != 0;
        },
        20000))
        << "the metadata never named the second track";
    const std::vector<float> afterNext = heard(nextAt, (announcedAt - nextAt) / rate + 1.5);
    const std::string skipped = timeline(afterNext);
    const size_t bFrom = skipped.find('B');
    const size_t bHeard = skipped.find_first_of("B+");
    const double switchedSec = (switchedAt - nextAt) / rate, announcedSec = (announcedAt - nextAt) / rate;
    std::cout << "Next: both from " << bHeard / 10.0 << " s, B alone from " << bFrom / 10.0
              << " s, heard track switched at " << switchedSec << " s, read on the bus at " << announcedSec
              << " s; " << skipped << std::endl;
    ASSERT_NE(bFrom, std::string::npos) << "the second track was never heard: " << skipped;
    EXPECT_LE(bFrom, 80u) << "the skip took longer than 8 s";
    EXPECT_EQ(skipped.find('A', bFrom), std::string::npos) << "the first track came back: " << skipped;
    EXPECT_NE(skipped.substr(0, 3).find('A'), std::string::npos) << "the first track was heard until the call";
    // The metadata follows the audio: not before the second track sounds,
    // nor long after it alone does (a transition's last beats), and the bus
    // no later than the poll after the window's state.
    EXPECT_GE(announcedSec + 0.1, bHeard / 10.0) << skipped;
    EXPECT_LE(announcedSec, bFrom / 10.0 + 2.5) << skipped;
    EXPECT_LE(announcedSec - switchedSec, 0.6) << "the bus lags the window";
    EXPECT_EQ(property("CanGoNext"), "(<false>,)") << "nothing follows the last track";

    // What a listening desktop was told, in order.
    const juce::String told = announced();
    const int paused = told.indexOf("string \"Paused\"");
    const int playingAgain = told.indexOf(paused, "string \"Playing\"");
    const int secondTrack = told.indexOf(juce::jmax(playingAgain, 0), "string \"" + glass + "\"");
    EXPECT_GT(told.indexOf("string \"Playing\""), 0) << told;
    EXPECT_GT(paused, 0) << told;
    EXPECT_GT(playingAgain, paused) << told;
    EXPECT_GT(secondTrack, playingAgain) << "the second track announced after the resume: " << told;

    call("Raise", "org.mpris.MediaPlayer2");
    call("Quit", "org.mpris.MediaPlayer2");
    EXPECT_EQ(raises, 1);
    EXPECT_EQ(quits, 1) << "the application's quit, once";
}

TEST_F(DesktopHeard, TheLauncherMixesNowInTheRunningInstance) {
    const jack_nframes_t playAt = recorder->now();
    call("PlayPause");
    const std::string before = timeline(heard(playAt, 3.0));
    ASSERT_NE(before.find('A'), std::string::npos) << before;

    // This process stands in for the running instance: it holds the
    // single-instance lock (when another Quorvel on the machine does, that
    // one serves a bus of its own, not this one).
    juce::InterProcessLock appLock("juceAppLock_Quorvel");
    const bool lockHeld = appLock.enter(0);
    const jack_nframes_t launchedAt = recorder->now();
    const Finished launcher = runPumping({QUORVEL_BINARY, "--mix-now"});
    if (lockHeld) appLock.exit();
    ASSERT_EQ(launcher.exitCode, 0) << launcher.output;
    EXPECT_TRUE(launcher.output.isEmpty()) << launcher.output;

    const std::string mixed = timeline(heard(launchedAt, 7.0));
    const size_t bFrom = mixed.find('B');
    std::cout << "--mix-now: launcher " << launcher.exitCode << ", B from " << bFrom / 10.0 << " s; " << mixed
              << std::endl;
    ASSERT_NE(bFrom, std::string::npos) << "the second track never came in: " << mixed;
    EXPECT_EQ(mixed.find('A', bFrom), std::string::npos) << "the first track came back: " << mixed;
    EXPECT_LE(bFrom, 80u) << "mix now took longer than 8 s";
    EXPECT_GE(window->getServices().playback.getState().transitionsRendered, 1);
    EXPECT_TRUE(qt::runMessagesUntil([&] { return property("Metadata").contains(glass); }, 5000));
}

TEST_F(Desktop, WithoutTheBusNameTheWindowRunsOn) {
    // A second player for the same name: refused, the first serves on.
    DesktopControl second(window->getServices(), *window, {});
    EXPECT_EQ(second.bus().waitWhileConnecting(5000), MprisBus::Link::unavailable);
    EXPECT_TRUE(second.bus().unavailableReason().contains("taken")) << second.bus().unavailableReason();
    EXPECT_EQ(property("CanPlay"), "(<true>,)");

    // No session bus at all.
    const juce::String address = juce::SystemStats::getEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS", "");
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + scratch.file("no-bus").getFullPathName()).toRawUTF8(), 1);
    DesktopControl busless(window->getServices(), *window, {});
    const MprisBus::Link link = busless.bus().waitWhileConnecting(5000);
    setenv("DBUS_SESSION_BUS_ADDRESS", address.toRawUTF8(), 1);
    EXPECT_EQ(link, MprisBus::Link::unavailable);
    EXPECT_TRUE(busless.bus().unavailableReason().contains("no session bus")) << busless.bus().unavailableReason();

    window->onPlayPause();
    EXPECT_TRUE(window->getServices().playback.isPlaying()) << "the window plays without desktop control";
    EXPECT_TRUE(qt::runMessagesUntil([&] { return busless.published().playbackStatus == "Playing"; }, 2000))
        << "the state is kept for nobody, without harm";
}

}  // namespace
