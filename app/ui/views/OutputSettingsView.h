#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "output/OutputChoice.h"

namespace quorvel {

// The audio output section of the settings (音频输出): the device type, its
// output devices, their sample rates and buffer sizes, and a line saying
// what plays and its latency. A pick in any box hands the whole choice on
// at once; values set from outside never call back.
//
// The boxes list what the source answers when they are filled: on show(),
// on a change of type or device, and on the refresh button (a device
// plugged in since). A chosen device the list no longer has stays shown,
// marked as not there, so the choice kept is visible.
class OutputSettingsView : public juce::Component {
public:
    static constexpr int preferredHeight = 196;

    // Where the lists come from; each may be left empty (nothing listed).
    struct Source {
        std::function<juce::StringArray()> types;
        std::function<juce::StringArray(const juce::String& type)> devices;
        std::function<void(const juce::String& type, const juce::String& device, juce::Array<double>& rates,
                           juce::Array<int>& bufferSizes)>
            formats;
    };

    OutputSettingsView();

    void setSource(Source source);
    // The choice the boxes show (the lists filled anew) and what is open.
    void show(const OutputChoice& chosen, const OutputChoice& open, const juce::String& latencyText);
    // Only the line about what is open; the boxes stay as they are.
    void showOpen(const OutputChoice& open, const juce::String& latencyText);

    // The user's pick, whole, after any box changed.
    std::function<void(const OutputChoice&)> onChoice;

    // ---- for tests
    // Item 1: the default; then the source's types in order.
    juce::ComboBox& getTypeBox() { return typeBox; }
    juce::ComboBox& getDeviceBox() { return deviceBox; }
    // Item 1: the device's own; then its rates (sizes) in order.
    juce::ComboBox& getRateBox() { return rateBox; }
    juce::ComboBox& getBufferBox() { return bufferBox; }
    juce::Button& getRefreshButton() { return refreshButton; }
    juce::String getOpenText() const { return openLine.getText(); }
    // What the boxes show now, as a choice.
    const OutputChoice& shownChoice() const { return shown; }

    void resized() override;

private:
    void fillTypes();
    void fillDevices();
    void fillFormats();
    void typePicked();
    void devicePicked();
    void formatPicked();
    void handOn();

    Source source;
    OutputChoice shown;
    juce::StringArray typeList, deviceList;
    juce::Array<double> rateList;
    juce::Array<int> bufferList;

    juce::Label heading;
    juce::Label typeLabel, deviceLabel, rateLabel, bufferLabel;
    juce::ComboBox typeBox, deviceBox, rateBox, bufferBox;
    juce::TextButton refreshButton;
    juce::Label openLine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OutputSettingsView)
};

}  // namespace quorvel
