// Which output opens, on a machine the test makes up (FakeMachine): the
// stored choice, the default in its place when it is missing or refuses,
// a pick that fails leaving what played, a device that dies without a word,
// and the latency reported for each.
#include <gtest/gtest.h>

#include <memory>

#include "app/output/fake_output_devices.h"
#include "output/OutputChoice.h"
#include "output/OutputSelector.h"

namespace qt = quorvel::test;
using quorvel::OutputChoice;
using quorvel::OutputSelector;

namespace {

// A machine with an onboard card (the default, listed first) and a USB one.
class OutputSelection : public ::testing::Test {
protected:
    OutputSelection() {
        machine->plug("Onboard");
        machine->plug("USB");
        devices.addAudioDeviceType(qt::fakeOutputType(machine));
    }
    ~OutputSelection() override { devices.closeAudioDevice(); }

    std::unique_ptr<OutputSelector> selectorWith(const OutputChoice& stored) {
        quorvel::writeOutputChoice(settings, stored);
        return std::make_unique<OutputSelector>(devices, settings);
    }

    std::shared_ptr<qt::FakeMachine> machine = std::make_shared<qt::FakeMachine>();
    juce::AudioDeviceManager devices;
    juce::PropertySet settings;
};

TEST_F(OutputSelection, TheStoredChoiceOpensAndOneThatCannotGivesWayToTheDefaultAndStays) {
    struct Case {
        const char* what;
        OutputChoice stored;
        bool usbPlugged, usbRefuses;
        OutputChoice opened;
        const char* noticeNames;  // null: no notice
    };
    const OutputChoice usb{"Fake", "USB", 48000.0, 1024};
    const Case cases[] = {
        {"nothing chosen", {}, true, false, {"Fake", "Onboard", 44100.0, 256}, nullptr},
        {"the USB card at its rate and buffer", usb, true, false, usb, nullptr},
        {"the USB card unplugged", usb, false, false, {"Fake", "Onboard", 44100.0, 256}, "USB"},
        {"the USB card refusing", usb, true, true, {"Fake", "Onboard", 44100.0, 256}, "the card refused"},
        {"a type this machine lacks",
         {"CoreAudio", "Built-in Output", 0.0, 0},
         true,
         false,
         {"Fake", "Onboard", 44100.0, 256},
         "CoreAudio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.usbPlugged)
            machine->plug("USB");
        else
            machine->unplug("USB");
        machine->refuse("USB", c.usbRefuses);
        const auto selector = selectorWith(c.stored);
        selector->openAtStart();
        EXPECT_EQ(selector->opened(), c.opened) << quorvel::describeChoice(selector->opened());
        EXPECT_EQ(selector->chosen(), c.stored) << "the choice is kept";
        EXPECT_EQ(quorvel::readOutputChoice(settings), c.stored) << "and so is the stored one";
        if (c.noticeNames == nullptr) {
            EXPECT_TRUE(selector->notice().isEmpty()) << selector->notice();
        } else {
            EXPECT_TRUE(selector->notice().contains(c.noticeNames)) << selector->notice();
            EXPECT_TRUE(selector->notice().contains("Onboard")) << "says what plays instead: " << selector->notice();
        }
        devices.closeAudioDevice();
    }
}

TEST_F(OutputSelection, APickThatCannotOpenLeavesWhatPlayedAndTheStoredChoice) {
    const auto selector = selectorWith({});
    selector->openAtStart();
    machine->refuse("USB", true);
    juce::String error;
    EXPECT_FALSE(selector->choose({"Fake", "USB", 0.0, 0}, error));
    EXPECT_TRUE(error.contains("USB") && error.contains("the card refused")) << error;
    EXPECT_EQ(selector->opened().device, "Onboard") << "what played before plays on";
    EXPECT_TRUE(selector->chosen().isDefault());
    EXPECT_TRUE(quorvel::readOutputChoice(settings).isDefault()) << "nothing stored";

    machine->refuse("USB", false);
    error.clear();
    ASSERT_TRUE(selector->choose({"Fake", "USB", 48000.0, 1024}, error)) << error;
    EXPECT_EQ(selector->opened(), (OutputChoice{"Fake", "USB", 48000.0, 1024}));
    EXPECT_EQ(quorvel::readOutputChoice(settings), (OutputChoice{"Fake", "USB", 48000.0, 1024}));
    // The device's own latency and its buffer, and in engine frames.
    EXPECT_EQ(selector->outputLatencyFrames(), qt::FakeMachine::outputLatency + 1024);
    EXPECT_NEAR(selector->outputLatencyMs(), 1000.0 * 1124 / 48000.0, 1e-9);
    EXPECT_EQ(selector->outputLatencyFramesAt(44100.0), juce::roundToInt(1124 * 44100.0 / 48000.0));
    EXPECT_EQ(selector->latencyText(), juce::String(juce::CharPointer_UTF8("输出延迟 23 ms")));
}

// The card's thread ends and nothing says so: it is found by the device no
// longer asking for audio, and only then.
TEST_F(OutputSelection, ACardThatStopsWithoutAWordIsReplacedByTheDefault) {
    const auto selector = selectorWith({"Fake", "USB", 0.0, 0});
    int notices = 0;
    selector->onNoticeChanged = [&notices] { ++notices; };
    selector->openAtStart();
    ASSERT_EQ(selector->opened().device, "USB");
    const auto poll = [&](double seconds) {
        const double until = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
        while (juce::Time::getMillisecondCounterHiRes() < until) {
            if (selector->deviceGone()) return true;
            juce::Thread::sleep(100);
        }
        return false;
    };
    EXPECT_FALSE(poll(1.0)) << "a card that plays is not gone";

    machine->killSilently("USB");
    machine->unplug("USB");
    const double killedAt = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE(poll(6.0)) << "never found";
    EXPECT_GE(juce::Time::getMillisecondCounterHiRes() - killedAt, 2900.0) << "found before its time";
    EXPECT_TRUE(selector->checkDevice());
    EXPECT_EQ(selector->opened().device, "Onboard");
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(selector->notice().contains("USB")) << selector->notice();
    EXPECT_EQ(selector->chosen().device, "USB");

    // Nothing left: none open, and the notice says the mix runs silent.
    machine->killSilently("Onboard");
    machine->unplug("Onboard");
    ASSERT_TRUE(poll(6.0));
    EXPECT_TRUE(selector->checkDevice());
    EXPECT_TRUE(selector->opened().isDefault());
    EXPECT_TRUE(selector->notice().contains(juce::CharPointer_UTF8("静默"))) << selector->notice();
    EXPECT_EQ(selector->outputLatencyFrames(), 0);
    EXPECT_TRUE(selector->latencyText().isEmpty());
    EXPECT_EQ(selector->chosen().device, "USB");
}

// With no card at all the mix runs on the silent clock; a card plugged in
// later is opened on a later look: the stored choice when it is the one
// plugged, the default in its place otherwise. An open device is never
// swapped by a look.
TEST_F(OutputSelection, ACardPluggedInWhileNoneIsOpenIsOpenedOnALaterLook) {
    struct Case {
        const char* what;
        OutputChoice stored;
        const char* pluggedLater;
        const char* opened;
        const char* noticeNames;  // null: no notice
    };
    const Case cases[] = {
        {"nothing chosen, a card plugged in", {}, "Onboard", "Onboard", nullptr},
        {"the chosen card plugged in", {"Fake", "USB", 48000.0, 1024}, "USB", "USB", nullptr},
        {"another card than the chosen one", {"Fake", "USB", 48000.0, 1024}, "Onboard", "Onboard", "USB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine->unplug("Onboard");
        machine->unplug("USB");
        const auto selector = selectorWith(c.stored);
        selector->lookAgainSeconds = 0.2;
        selector->openAtStart();
        ASSERT_TRUE(selector->opened().isDefault()) << "no card, nothing open";
        EXPECT_FALSE(selector->reopenWhenNone()) << "nothing to find yet";

        machine->plug(c.pluggedLater);
        EXPECT_FALSE(selector->reopenWhenNone()) << "looked again before its time";
        juce::Thread::sleep(250);
        ASSERT_TRUE(selector->reopenWhenNone());
        EXPECT_EQ(selector->opened().device, c.opened);
        EXPECT_EQ(selector->chosen(), c.stored) << "the choice is kept";
        if (c.noticeNames == nullptr)
            EXPECT_TRUE(selector->notice().isEmpty()) << selector->notice();
        else
            EXPECT_TRUE(selector->notice().contains(c.noticeNames) && selector->notice().contains(c.opened))
                << selector->notice();

        machine->plug("USB");
        juce::Thread::sleep(250);
        EXPECT_FALSE(selector->reopenWhenNone()) << "an open device is left as it is";
        EXPECT_EQ(selector->opened().device, c.opened);
        devices.closeAudioDevice();
    }
}

// While nothing turns up the looks grow rarer (each one rescans, and JACK
// without a server complains on standard error): waits of 0.05, 0.1, 0.2
// and then 0.4 s. A card plugged in 0.8 s after the first look is found by
// the look at 1.15 s, not by one a poll after it was plugged.
TEST_F(OutputSelection, TheLooksGrowRarerWhileNothingTurnsUp) {
    machine->unplug("Onboard");
    machine->unplug("USB");
    const auto selector = selectorWith({});
    selector->lookAgainSeconds = 0.05;
    selector->openAtStart();
    const double start = juce::Time::getMillisecondCounterHiRes();
    const auto since = [start] { return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0; };
    bool plugged = false;
    double pluggedAt = 0.0, foundAt = 0.0;
    while (since() < 3.0 && foundAt == 0.0) {
        if (selector->reopenWhenNone()) foundAt = since();
        if (!plugged && since() >= 0.8) {
            machine->plug("Onboard");
            plugged = true;
            pluggedAt = since();
        }
        juce::Thread::sleep(10);
    }
    ASSERT_GT(foundAt, 0.0) << "never found";
    EXPECT_GT(foundAt - pluggedAt, 0.2) << "looked on every poll";
    EXPECT_EQ(selector->opened().device, "Onboard");
}

}  // namespace
