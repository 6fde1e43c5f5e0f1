// The audio output section: its boxes list what the source answers, a pick
// hands the whole choice on, values shown from outside never call back, and
// a choice whose device is not there stays visible.
#include <gtest/gtest.h>

#include <vector>

#include "output/OutputChoice.h"
#include "ui/theme/Zh.h"
#include "ui/views/OutputSettingsView.h"

using quorvel::OutputChoice;
using quorvel::OutputSettingsView;
using quorvel::zh;

namespace {

// A machine with ALSA's default and a USB card, and JACK's system ports.
struct Machine {
    juce::StringArray alsa{"Default ALSA Output", "USB Audio CODEC"};
    juce::StringArray jack{"system"};
    std::vector<OutputChoice> handedOn;

    OutputSettingsView::Source source() {
        return {[] {
                    return juce::StringArray{"ALSA", "JACK"};
                },
                [this](const juce::String& type) {
                    return type == "ALSA" ? alsa : type == "JACK" ? jack : juce::StringArray();
                },
                [](const juce::String& type, const juce::String& device, juce::Array<double>& rates,
                   juce::Array<int>& sizes) {
                    if (type == "JACK") {
                        rates = {48000.0};
                        sizes = {1024};
                    } else if (device == "USB Audio CODEC") {
                        rates = {44100.0, 48000.0, 96000.0};
                        sizes = {256, 512, 4096};
                    }
                }};
    }
};

// Selects the item showing `text`, as a user's pick does; false when none does.
bool pick(juce::ComboBox& box, const juce::String& text) {
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText(i) == text) {
            box.setSelectedId(box.getItemId(i), juce::sendNotificationSync);
            return true;
        }
    return false;
}

juce::StringArray items(const juce::ComboBox& box) {
    juce::StringArray texts;
    for (int i = 0; i < box.getNumItems(); ++i) texts.add(box.getItemText(i));
    return texts;
}

TEST(OutputSettingsView, EachPickHandsOnTheWholeChoice) {
    Machine machine;
    OutputSettingsView view;
    view.setSource(machine.source());
    view.onChoice = [&machine](const OutputChoice& c) { machine.handedOn.push_back(c); };
    view.show({}, {"ALSA", "Default ALSA Output", 44100.0, 512}, {});
    EXPECT_TRUE(machine.handedOn.empty()) << "shown from outside: no call back";
    EXPECT_EQ(items(view.getTypeBox()), (juce::StringArray{zh("自动（默认设备）"), "ALSA", "JACK"}));
    EXPECT_FALSE(view.getDeviceBox().isEnabled()) << "the default has no device to pick";

    struct Step {
        juce::ComboBox& box;
        juce::String text;
        OutputChoice handedOn;
    };
    const Step steps[] = {
        // A type starts from its first device at the device's own format.
        {view.getTypeBox(), "ALSA", {"ALSA", "Default ALSA Output", 0.0, 0}},
        {view.getDeviceBox(), "USB Audio CODEC", {"ALSA", "USB Audio CODEC", 0.0, 0}},
        {view.getRateBox(), "48000 Hz", {"ALSA", "USB Audio CODEC", 48000.0, 0}},
        {view.getBufferBox(), zh("4096 帧"), {"ALSA", "USB Audio CODEC", 48000.0, 4096}},
        {view.getRateBox(), zh("设备默认"), {"ALSA", "USB Audio CODEC", 0.0, 4096}},
        // Another device starts again from its own format.
        {view.getDeviceBox(), "Default ALSA Output", {"ALSA", "Default ALSA Output", 0.0, 0}},
        {view.getTypeBox(), "JACK", {"JACK", "system", 0.0, 0}},
        {view.getTypeBox(), zh("自动（默认设备）"), {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text.toStdString());
        machine.handedOn.clear();
        ASSERT_TRUE(pick(step.box, step.text)) << "not offered: " << items(step.box).joinIntoString(" | ");
        ASSERT_EQ(machine.handedOn.size(), 1u);
        EXPECT_EQ(machine.handedOn[0], step.handedOn) << quorvel::describeChoice(machine.handedOn[0]);
        EXPECT_EQ(view.shownChoice(), step.handedOn);
    }
}

TEST(OutputSettingsView, AChoiceWhoseDeviceIsGoneStaysShownAndTheListFollowsTheMachine) {
    Machine machine;
    machine.alsa.removeString("USB Audio CODEC");
    OutputSettingsView view;
    view.setSource(machine.source());
    int callbacks = 0;
    view.onChoice = [&callbacks](const OutputChoice&) { ++callbacks; };
    const OutputChoice kept{"ALSA", "USB Audio CODEC", 96000.0, 256};
    view.show(kept, {"JACK", "system", 48000.0, 1024}, zh("输出延迟 64 ms"));

    EXPECT_EQ(view.getTypeBox().getText(), "ALSA");
    EXPECT_EQ(view.getDeviceBox().getText(), zh("USB Audio CODEC（不在）"));
    EXPECT_EQ(view.getRateBox().getText(), "96000 Hz");
    EXPECT_EQ(view.getBufferBox().getText(), zh("256 帧"));
    EXPECT_EQ(view.shownChoice(), kept);
    EXPECT_EQ(view.getOpenText(), zh("正在用：system（JACK），48000 Hz，缓冲 1024，输出延迟 64 ms"));

    // Plugged in again: the refresh lists it as itself, the choice unchanged.
    machine.alsa.add("USB Audio CODEC");
    view.getRefreshButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(view.getDeviceBox().getText(), "USB Audio CODEC");
    EXPECT_EQ(items(view.getRateBox()), (juce::StringArray{zh("设备默认"), "44100 Hz", "48000 Hz", "96000 Hz"}));
    EXPECT_EQ(view.shownChoice(), kept);
    EXPECT_EQ(callbacks, 0) << "a refresh picks nothing";

    view.showOpen({}, {});
    EXPECT_EQ(view.getOpenText(), zh("正在用：无（没有打开的输出设备，静默运行）"));
}

}  // namespace
