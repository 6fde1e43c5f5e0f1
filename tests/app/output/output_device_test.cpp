// The audio output chosen in the settings, on real JACK servers (the test
// scripts' two, and servers of the tests' own where one must stop or needs a
// large buffer). A JACK client of the test's own with input ports is what
// JUCE lists as another output device: choosing it, closing it and recording
// it stand for a USB interface chosen, unplugged and listened to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/controller/controller_home.h"
#include "app/controller/open_window.h"
#include "app/support/audio_fixtures.h"
#include "app/support/jack_listener.h"
#include "app/support/private_jack_server.h"
#include "app/support/view_test_support.h"
#include "controller/AppServices.h"
#include "kelvo/engine_rate.h"
#include "output/OutputChoice.h"
#include "output/OutputSelector.h"
#include "settings/MixSettings.h"
#include "shell/SettingsFile.h"
#include "ui/theme/Zh.h"

namespace qt = quorvel::test;
using quorvel::AppServices;
using quorvel::OutputChoice;
using quorvel::zh;

namespace {

std::string scriptServer(const char* variable) {
    const char* name = std::getenv(variable);
    return name != nullptr ? name : "";
}

// Runs the message loop (the services hear of device changes through change
// messages, the window polls) until `done` or `seconds` have passed.
bool waitFor(const std::function<bool()>& done, double seconds) {
    return qt::runMessagesUntil(done, static_cast<int>(seconds * 1000.0));
}

qt::Channels level(float value, double seconds) {
    const size_t frames = static_cast<size_t>(seconds * kelvo::kEngineRate);
    return {std::vector<float>(frames, value), std::vector<float>(frames, value)};
}

class OutputOnJack : public qt::ControllerHome {
protected:
    void SetUp() override {
        ASSERT_FALSE(scriptServer("QUORVEL_JACK_44K").empty()) << "run the tests through scripts/with-test-env";
        useServer(scriptServer("QUORVEL_JACK_44K"));
    }
    void TearDown() override { useServer(scriptServer("QUORVEL_JACK_44K")); }

    // The server every JACK client of this process opens next.
    static void useServer(const std::string& name) { setenv("JACK_DEFAULT_SERVER", name.c_str(), 1); }

    // Tracks as float WAV files (their levels exact), imported unmeasured, then played.
    void play(AppServices& services, const std::vector<qt::Channels>& tracks) {
        for (size_t i = 0; i < tracks.size(); ++i) {
            const juce::File file = scratch.file("track" + juce::String(static_cast<int>(i)) + ".wav");
            ASSERT_TRUE(qt::writeWav(file, tracks[i], kelvo::kEngineRate, 32));
            juce::String error;
            ASSERT_TRUE(services.catalogue.importFile(file, error)) << error;
        }
        juce::String error;
        ASSERT_TRUE(services.rebuildAndStart(error)) << error;
        ASSERT_TRUE(waitFor([&] { return services.playback.getState().heardFrame > 0.0; }, 10.0))
            << "the mix never reached the listener";
    }

    OutputChoice storedInFile() const {
        // Read from the file as a later start reads it.
        juce::ApplicationProperties later;
        later.setStorageParameters(quorvel::settingsFileOptions());
        return quorvel::readOutputChoice(*later.getUserSettings());
    }
};

// The choice is stored by names and opened again by a later start, its rate
// and buffer size with it; JUCE's outputs then feed the chosen client.
TEST_F(OutputOnJack, AChosenDeviceIsStoredByNameAndReopenedAtTheNextStart) {
    qt::JackListener sink(scriptServer("QUORVEL_JACK_44K"), "quorvel-sink", 1.0);
    ASSERT_TRUE(sink.isOpen());
    const OutputChoice chosen{"JACK", "quorvel-sink", 44100.0, 512};
    {
        AppServices services(properties, {});
        EXPECT_EQ(services.audioOutput.opened().device, "system") << "the default before any choice";
        juce::String error;
        ASSERT_TRUE(services.chooseOutput(chosen, error)) << error;
        EXPECT_EQ(services.audioOutput.opened(), chosen);
        EXPECT_TRUE(services.audioOutput.notice().isEmpty());
    }
    juce::PropertiesFile* file = properties.getUserSettings();
    EXPECT_EQ(file->getValue("audio/type"), "JACK");
    EXPECT_EQ(file->getValue("audio/device"), "quorvel-sink") << "a name, not a place in a list";
    EXPECT_EQ(file->getValue("audio/sampleRate"), "44100");
    EXPECT_EQ(file->getValue("audio/bufferSize"), "512");

    juce::ApplicationProperties later;
    later.setStorageParameters(quorvel::settingsFileOptions());
    AppServices again(later, {});
    EXPECT_EQ(again.audioOutput.opened(), chosen) << "reopened at the next start";
    EXPECT_EQ(again.audioOutput.chosen(), chosen);
    const std::vector<std::string> feeding = sink.connectionsOf("quorvel-sink:in_1");
    EXPECT_NE(std::find(feeding.begin(), feeding.end(), "JUCEJack:out_1"), feeding.end())
        << "the application's output is connected to the chosen client";
}

// A stored device missing at start: the default plays, a notice says so and
// keeps the status line, the choice stays in the file. Once the device is
// back, picking it again uses it and gives the line back.
TEST_F(OutputOnJack, AStoredDeviceThatIsNotThereGivesWayToTheDefaultAndIsKept) {
    const OutputChoice missing{"JACK", "quorvel-later", 0.0, 0};
    quorvel::writeOutputChoice(*properties.getUserSettings(), missing);
    qt::OpenWindow window(properties);
    window.setSize(1100, 780);
    AppServices& services = window.getServices();

    EXPECT_EQ(services.audioOutput.opened().device, "system") << "the default opened instead";
    EXPECT_EQ(services.audioOutput.chosen(), missing) << "the choice is kept";
    EXPECT_EQ(storedInFile(), missing) << "and stays in the settings file";
    const juce::String notice = services.audioOutput.notice();
    EXPECT_TRUE(notice.contains("quorvel-later")) << notice;
    EXPECT_TRUE(notice.contains("system")) << notice;
    waitFor([] { return false; }, quorvel::StatusMessage::holdSeconds + 1.0);
    EXPECT_EQ(window.getStatusText(), notice) << "held past an ordinary message's time";
    EXPECT_TRUE(window.getOutputView().getDeviceBox().getText().startsWith("quorvel-later"))
        << "the section shows the choice kept: " << window.getOutputView().getDeviceBox().getText();

    qt::JackListener back(scriptServer("QUORVEL_JACK_44K"), "quorvel-later", 1.0);
    ASSERT_TRUE(back.isOpen());
    // The system's ports: a block of the device's and JACK's own latency after it.
    const double latencyMs = 1000.0 * (512 + back.playbackLatency("system:playback_1")) / 44100.0;
    EXPECT_NEAR(services.audioOutput.outputLatencyMs(), latencyMs, 0.01);
    waitFor([] { return false; }, 0.6);
    EXPECT_TRUE(
        window.getOutputView().getOpenText().contains(zh("输出延迟 ") + juce::String(juce::roundToInt(latencyMs))))
        << window.getOutputView().getOpenText();
    juce::String error;
    ASSERT_TRUE(services.chooseOutput(missing, error)) << error;
    EXPECT_EQ(services.audioOutput.opened().device, "quorvel-later");
    EXPECT_TRUE(services.audioOutput.notice().isEmpty());
    EXPECT_FALSE(window.getStatusText().contains("quorvel-later")) << "the line is the status again";
    EXPECT_TRUE(window.getStatusText().contains(zh("输出延迟 12 ms"))) << "512 frames and no latency of its own";
}

// A device that goes while the mix plays. Where another device opens the
// mix goes on there; where none does, the silent clock stands in and the
// mix, paused as the window says, plays on from where it was. Either way
// the notice holds and the choice stays.
TEST_F(OutputOnJack, ADeviceThatGoesWhilePlayingGivesWayAndNothingIsLost) {
    struct Case {
        const char* what;
        bool serverStops;  // else the chosen client leaves
    };
    for (const Case& c : {Case{"the chosen client leaves", false}, Case{"the JACK server stops", true}}) {
        SCOPED_TRACE(c.what);
        qt::PrivateJackServer server("gone", 44100, 512);
        ASSERT_TRUE(server.ready());
        useServer(server.name());
        qt::JackListener sink(server.name(), "quorvel-usb", 1.0);
        ASSERT_TRUE(sink.isOpen());
        const OutputChoice chosen =
            c.serverStops ? OutputChoice{"JACK", "system", 0.0, 0} : OutputChoice{"JACK", "quorvel-usb", 0.0, 0};
        AppServices services(properties, {false, true, false});
        juce::String error;
        ASSERT_TRUE(services.chooseOutput(chosen, error)) << error;
        play(services, {level(0.2f, 30.0)});
        ASSERT_TRUE(waitFor([&] { return services.playback.getState().heardFrame > 0.5 * kelvo::kEngineRate; }, 5.0));

        if (c.serverStops)
            server.stop();
        else
            sink.close();
        ASSERT_TRUE(waitFor([&] { return services.audioOutput.notice().isNotEmpty(); }, 5.0)) << "never noticed";
        EXPECT_TRUE(services.audioOutput.notice().contains(chosen.device)) << services.audioOutput.notice();
        EXPECT_EQ(services.audioOutput.chosen(), chosen);
        EXPECT_EQ(storedInFile(), chosen);
        const double heardAtLoss = services.playback.getState().heardFrame;
        if (c.serverStops) {
            EXPECT_TRUE(services.audioOutput.opened().isDefault()) << "no device is left";
            EXPECT_FALSE(services.playback.isPlaying()) << "paused rather than played to no one";
            ASSERT_TRUE(services.startPlayback(error)) << error;
        } else {
            EXPECT_EQ(services.audioOutput.opened().device, "system") << "the default took over";
            EXPECT_TRUE(services.playback.isPlaying());
        }
        // Where it was, and on from there: through the default, or the silent clock.
        EXPECT_TRUE(
            waitFor([&] { return services.playback.getState().heardFrame > heardAtLoss + kelvo::kEngineRate; }, 5.0))
            << "the mix stood still";
        EXPECT_EQ(services.playback.getState().queuePos, 0) << "the same track, not a new mix";
        services.pausePlayback();
        useServer(scriptServer("QUORVEL_JACK_44K"));
    }
}

// The only server stops, so nothing opens and the silent clock plays the mix
// on; when the server and the chosen client are back, a later look opens the
// choice again without a restart, and its listener hears the mix.
TEST_F(OutputOnJack, AChosenDeviceBackAfterNoneWasOpenPlaysTheMixAgain) {
    auto server = std::make_unique<qt::PrivateJackServer>("back", 44100, 512);
    ASSERT_TRUE(server->ready());
    useServer(server->name());
    const OutputChoice chosen{"JACK", "quorvel-usb", 0.0, 0};
    AppServices services(properties, {false, true, false});
    {
        qt::JackListener first(server->name(), "quorvel-usb", 1.0);
        ASSERT_TRUE(first.isOpen());
        juce::String error;
        ASSERT_TRUE(services.chooseOutput(chosen, error)) << error;
        play(services, {level(0.2f, 60.0)});
        server->stop();
        ASSERT_TRUE(waitFor([&] { return services.audioOutput.notice().isNotEmpty(); }, 5.0)) << "never noticed";
        ASSERT_TRUE(services.audioOutput.opened().isDefault()) << "nothing else to open";
        ASSERT_TRUE(services.startPlayback(error)) << error;
    }
    const double heardWithout = services.playback.getState().heardFrame;
    server = std::make_unique<qt::PrivateJackServer>("back", 44100, 512);
    ASSERT_TRUE(server->ready());
    qt::JackListener again(server->name(), "quorvel-usb", 1.0);
    ASSERT_TRUE(again.isOpen());
    ASSERT_TRUE(waitFor([&] { return services.audioOutput.opened().device == "quorvel-usb"; },
                        quorvel::OutputSelector::lookAgainDefault + 3.0))
        << "never opened again: " << services.audioOutput.notice();
    EXPECT_TRUE(services.audioOutput.notice().isEmpty()) << services.audioOutput.notice();
    EXPECT_EQ(services.audioOutput.chosen(), chosen);
    ASSERT_TRUE(waitFor([&] { return again.frames() >= 44100; }, 5.0)) << "the listener heard nothing";
    const double peak = qt::peakOf(again.left(), 22050, 44100);
    EXPECT_NEAR(peak, 0.2, 0.02) << "the mix at its level, not silence";
    EXPECT_GT(services.playback.getState().heardFrame, heardWithout) << "the mix went on";
    EXPECT_EQ(services.playback.getState().queuePos, 0) << "the same track, not a new mix";
    services.pausePlayback();
    useServer(scriptServer("QUORVEL_JACK_44K"));
}

// At 48 kHz, chosen in the window's section box by box: the 44.1 kHz mix is
// resampled, and what the chosen client receives is the 441 Hz tone at its
// pitch with no gap.
TEST_F(OutputOnJack, At48kHzChosenInTheSectionTheToneKeepsItsPitchWithoutGaps) {
    const std::string server48 = scriptServer("QUORVEL_JACK_48K");
    useServer(server48);
    qt::JackListener sink(server48, "quorvel-sink-48", 6.0);
    ASSERT_TRUE(sink.isOpen());
    qt::OpenWindow window(properties);
    window.setSize(1100, 780);
    AppServices& services = window.getServices();
    quorvel::OutputSettingsView& view = window.getOutputView();

    const auto pick = [](juce::ComboBox& box, const juce::String& text) {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText(i) == text) {
                box.setSelectedId(box.getItemId(i), juce::sendNotificationSync);
                return true;
            }
        return false;
    };
    ASSERT_TRUE(pick(view.getTypeBox(), "JACK"));
    ASSERT_TRUE(pick(view.getDeviceBox(), "quorvel-sink-48")) << "the client is listed as a device";
    ASSERT_TRUE(pick(view.getRateBox(), "48000 Hz"));
    const OutputChoice expected{"JACK", "quorvel-sink-48", 48000.0, 0};
    EXPECT_EQ(services.audioOutput.chosen(), expected);
    EXPECT_EQ(storedInFile(), expected);
    EXPECT_EQ(services.audioOutput.opened().device, "quorvel-sink-48");
    EXPECT_TRUE(services.isUsingResampler());
    EXPECT_TRUE(view.getOpenText().contains("48000 Hz")) << view.getOpenText();

    play(services, {qt::sine(441.0, kelvo::kEngineRate, static_cast<int>(20 * kelvo::kEngineRate), 2)});
    const size_t started = sink.find(0, [](float x) { return x != 0.0f; });
    ASSERT_TRUE(waitFor([&] { return sink.frames() > started + 3 * 48000; }, 6.0));
    services.pausePlayback();

    // Upward zero crossings over two seconds, from half a second in.
    const std::vector<float>& left = sink.left();
    const size_t from = started + 24000, to = started + 3 * 48000;
    std::vector<double> crossings;
    size_t silentRun = 0, longestSilence = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (left[i - 1] < 0.0f && left[i] >= 0.0f)
            crossings.push_back(static_cast<double>(i) - left[i] / (left[i] - left[i - 1]));
        silentRun = std::fabs(left[i]) < 1e-3f ? silentRun + 1 : 0;
        longestSilence = std::max(longestSilence, silentRun);
    }
    ASSERT_GT(crossings.size(), 800u);
    const double period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
    EXPECT_NEAR(48000.0 / period, 441.0, 0.5);
    // A 441 Hz sine is that near zero for a sample or two at a time.
    EXPECT_LE(longestSilence, 4u) << "a gap in the sound";
    EXPECT_TRUE(sink.unbroken());
    EXPECT_EQ(services.output.underruns.load(), 0);
}

// 现在混入 on a device with a 4,096-frame buffer (and JACK's two periods of
// playback latency after it): the press is made while the listener hears
// the last fifth of a beat before a beat, judged by the recording and
// JACK's clock alone. With the device's latency in the heard frame the
// transition is heard within a beat of the press; without it (as the heard
// frame was counted before) the beat the listener is about to hear has
// already left for the device, and the transition waits for the next one.
TEST_F(OutputOnJack, MixNowIsHeardWithinABeatOfThePressOnA4096FrameDevice) {
    qt::PrivateJackServer server("latency", 44100, 4096);
    ASSERT_TRUE(server.ready());
    useServer(server.name());
    struct Case {
        const char* what;
        bool deviceLatencyCounted;
    };
    for (const Case& c : {Case{"the device's latency counted", true}, Case{"the ring's position alone", false}}) {
        SCOPED_TRACE(c.what);
        AppServices services(properties, {false, true, false});
        juce::String error;
        ASSERT_TRUE(services.chooseOutput({"JACK", "system", 0.0, 4096}, error)) << error;
        ASSERT_EQ(services.audioOutput.opened().bufferSize, 4096);
        quorvel::MixSettings settings;
        settings.transitionType = "hardcut";  // the transition's start is a step from one level to the other
        services.changeMixSettings(settings);

        // The listener: what reaches the system's playback ports, heard
        // JACK's playback latency after the cycle that wrote it.
        qt::JackListener ear(server.name(), "quorvel-ear", 20.0);
        ASSERT_TRUE(ear.isOpen());
        const std::vector<std::string> feeding = ear.connectionsOf("system:playback_1");
        ASSERT_EQ(feeding.size(), 1u);
        ASSERT_TRUE(ear.connectFrom(feeding[0], 0));
        const double heardAfter = ear.playbackLatency("system:playback_1");
        waitFor([] { return false; }, 0.3);
        if (c.deviceLatencyCounted)
            EXPECT_EQ(services.playback.getOutputLatency(), static_cast<size_t>(4096 + heardAfter));
        else
            services.playback.setOutputLatency(0);

        play(services, {level(0.1f, 20.0), level(0.3f, 20.0)});
        ASSERT_TRUE(waitFor([&] { return ear.find(0, [](float x) { return x != 0.0f; }) < ear.frames(); }, 5.0));
        // The fade-in's first frame is an exact zero: the mix's frame 0 is
        // the one before the first sound.
        const double mixStart = static_cast<double>(ear.find(0, [](float x) { return x != 0.0f; })) - 1.0;
        const double beat = kelvo::kEngineRate * 60.0 / services.playback.getState().masterBpm;
        const auto heardAt = [&](double recorded) { return ear.firstFrameTime() + recorded + heardAfter; };

        const double pressAt = heardAt(mixStart + 4.0 * beat - 0.2 * beat);
        while (static_cast<double>(ear.now()) < pressAt) juce::Thread::sleep(1);
        const double pressed = ear.now();
        services.playback.requestEarlyTransition();
        waitFor([] { return false; }, 2.5);
        ASSERT_LT((pressed - pressAt) / beat, 0.1) << "the press came late";

        // The incoming track's level, first reached after what was heard at the press.
        const size_t heardAtPress = static_cast<size_t>(pressed - heardAfter - ear.firstFrameTime());
        const size_t incoming = ear.find(heardAtPress, [](float x) { return x > 0.2f; });
        ASSERT_LT(incoming + 1000, ear.frames()) << "the transition was never heard";
        EXPECT_NEAR(ear.left()[incoming + 1000], 0.3f, 0.01f) << "the incoming track plays on";
        EXPECT_TRUE(ear.unbroken());
        // The switch to the fresh audio leaves no gap: the device got the
        // whole of its latency's worth of frames to pass over and more (the
        // case that hides the latency from the mix cannot know how much).
        size_t longestQuiet = 0, quietEnd = 0;
        for (size_t i = static_cast<size_t>(mixStart) + 400, run = 0; i < ear.frames(); ++i) {
            run = std::fabs(ear.left()[i]) < 0.02f ? run + 1 : 0;
            if (run > longestQuiet) quietEnd = i;
            longestQuiet = std::max(longestQuiet, run);
        }
        if (c.deviceLatencyCounted) {
            EXPECT_LT(longestQuiet, 100u) << "a gap of " << longestQuiet << " frames, "
                                           << (static_cast<double>(quietEnd) - static_cast<double>(heardAtPress)) / beat
                                           << " beats after the press";
            EXPECT_EQ(services.output.underruns.load(), 0);
        }
        const double reaction = (heardAt(static_cast<double>(incoming)) - pressed) / beat;
        std::printf("[ latency  ] %s: heard %.2f beats (%.0f ms) after the press; device latency %.0f ms\n", c.what,
                    reaction, 1000.0 * reaction * beat / kelvo::kEngineRate, services.audioOutput.outputLatencyMs());
        if (c.deviceLatencyCounted)
            EXPECT_LT(reaction, 1.0) << "mix now is heard more than a beat after the press";
        else
            EXPECT_GT(reaction, 1.0) << "the fixture does not show the late transition it is meant to";
        services.pausePlayback();
    }
}

}  // namespace
