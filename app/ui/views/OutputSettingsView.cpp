/*
 * Turns a set of combo boxes into one output choice and back. The choice held in shown is the
 * single state: the fill functions read it and the source's answers to rebuild the boxes, while
 * the picked functions read a box's item id back into it and pass it to handOn(). A change of type
 * refills devices and formats, and a change of device refills formats alone. The boxes are written
 * with dontSendNotification throughout, so only a user's pick starts a callback.
 */
#include "ui/views/OutputSettingsView.h"

#include "ui/theme/AmbrelColours.h"
#include "ui/theme/Zh.h"

namespace quorvel {

namespace {

// An entry at index i of a list behind this first item has the id kDefaultId + 1 + i, so index 0
// is id 2. ComboBox keeps id 0 for "nothing selected", which is why ids start at 1.
constexpr int kDefaultId = 1;  // the first item of the type, rate and buffer boxes
constexpr int kLabelWidth = 70;

juce::String rateText(double rate) { return juce::String(juce::roundToInt(rate)) + " Hz"; }

}  // namespace

OutputSettingsView::OutputSettingsView() {
    heading.setText(zh("音频输出"), juce::dontSendNotification);
    heading.setFont(juce::Font(15.0f, juce::Font::bold));
    typeLabel.setText(zh("类型"), juce::dontSendNotification);
    deviceLabel.setText(zh("设备"), juce::dontSendNotification);
    rateLabel.setText(zh("采样率"), juce::dontSendNotification);
    bufferLabel.setText(zh("缓冲"), juce::dontSendNotification);
    refreshButton.setButtonText(zh("刷新列表"));
    openLine.setFont(juce::Font(12.0f));
    openLine.setColour(juce::Label::textColourId, AmbrelColours::textDim);
    // A minimum scale of 1 keeps the label from squeezing long text sideways, so it wraps within
    // the height resized() gives it.
    openLine.setMinimumHorizontalScale(1.0f);
    openLine.setJustificationType(juce::Justification::topLeft);

    typeBox.onChange = [this] { typePicked(); };
    deviceBox.onChange = [this] { devicePicked(); };
    rateBox.onChange = [this] { formatPicked(); };
    bufferBox.onChange = [this] { formatPicked(); };
    // Asks the source again but leaves the choice as it is, so nothing is handed on.
    refreshButton.onClick = [this] {
        fillTypes();
        fillDevices();
        fillFormats();
    };
    for (juce::Component* c :
         std::initializer_list<juce::Component*>{&heading, &typeLabel, &deviceLabel, &rateLabel, &bufferLabel, &typeBox,
                                                 &deviceBox, &rateBox, &bufferBox, &refreshButton, &openLine})
        addAndMakeVisible(c);
    // No source is set yet, so this leaves the boxes with their fixed items only until show() or a
    // refresh fills them.
    fillTypes();
    fillDevices();
    fillFormats();
}

// Does not refill the boxes; the new source is first asked at the next fill.
void OutputSettingsView::setSource(Source source_) { source = std::move(source_); }

void OutputSettingsView::show(const OutputChoice& chosen, const OutputChoice& open, const juce::String& latencyText) {
    // Has to come before the fills, which take both their contents and their selection from it.
    shown = chosen;
    fillTypes();
    fillDevices();
    fillFormats();
    showOpen(open, latencyText);
}

void OutputSettingsView::showOpen(const OutputChoice& open, const juce::String& latencyText) {
    juce::String text;
    if (open.isDefault()) {
        text = zh("正在用：无（没有打开的输出设备，静默运行）");
    } else {
        text = zh("正在用：") + open.device + zh("（") + open.type + zh("），") + rateText(open.sampleRate) +
               zh("，缓冲 ") + juce::String(open.bufferSize);
        if (latencyText.isNotEmpty()) text << zh("，") << latencyText;
    }
    openLine.setText(text, juce::dontSendNotification);
}

void OutputSettingsView::fillTypes() {
    typeList = source.types ? source.types() : juce::StringArray();
    typeBox.clear(juce::dontSendNotification);
    typeBox.addItem(zh("自动（默认设备）"), kDefaultId);
    for (int i = 0; i < typeList.size(); ++i) typeBox.addItem(typeList[i], kDefaultId + 1 + i);
    // A stored type this machine does not offer is still shown.
    int id = kDefaultId;
    if (!shown.isDefault()) {
        // indexOf() gives -1 for an unknown type, and -1 + 1 + 1 is exactly kDefaultId, so the
        // test below reads as "not found".
        id = typeList.indexOf(shown.type) + kDefaultId + 1;
        if (id == kDefaultId) {
            // The list gets the plain name and only the box text carries the mark, so picking this
            // item yields the real type name. With two types listed, the added one makes the size
            // 3 and its id 4, matching index 2.
            typeList.add(shown.type);
            id = kDefaultId + typeList.size();
            typeBox.addItem(shown.type + zh("（不在）"), id);
        }
    }
    typeBox.setSelectedId(id, juce::dontSendNotification);
}

void OutputSettingsView::fillDevices() {
    deviceBox.clear(juce::dontSendNotification);
    deviceList.clear();
    // The automatic choice has no device to pick, so the box is left empty and disabled.
    deviceBox.setEnabled(!shown.isDefault());
    if (shown.isDefault()) return;
    deviceList = source.devices ? source.devices(shown.type) : juce::StringArray();
    // This box has no default item, so its ids are index + 1, unlike those of the other three
    // boxes.
    for (int i = 0; i < deviceList.size(); ++i) deviceBox.addItem(deviceList[i], i + 1);
    int index = deviceList.indexOf(shown.device);
    if (index < 0 && shown.device.isNotEmpty()) {
        deviceList.add(shown.device);
        index = deviceList.size() - 1;
        deviceBox.addItem(shown.device + zh("（不在）"), index + 1);
    }
    if (index >= 0) deviceBox.setSelectedId(index + 1, juce::dontSendNotification);
}

void OutputSettingsView::fillFormats() {
    rateBox.clear(juce::dontSendNotification);
    bufferBox.clear(juce::dontSendNotification);
    rateList.clear();
    bufferList.clear();
    const bool device = !shown.isDefault() && shown.device.isNotEmpty();
    rateBox.setEnabled(device);
    bufferBox.setEnabled(device);
    rateBox.addItem(zh("设备默认"), kDefaultId);
    bufferBox.addItem(zh("设备默认"), kDefaultId);
    // The lists were emptied above, so the source fills them from scratch; without a device it is
    // not asked.
    if (device && source.formats) source.formats(shown.type, shown.device, rateList, bufferList);
    // A stored rate or size the device does not list is appended, so that indexOf() below finds it
    // and the box can show it. Zero stands for the device's own format and is not added.
    if (shown.sampleRate > 0.0 && !rateList.contains(shown.sampleRate)) rateList.add(shown.sampleRate);
    if (shown.bufferSize > 0 && !bufferList.contains(shown.bufferSize)) bufferList.add(shown.bufferSize);
    for (int i = 0; i < rateList.size(); ++i) rateBox.addItem(rateText(rateList[i]), kDefaultId + 1 + i);
    for (int i = 0; i < bufferList.size(); ++i)
        bufferBox.addItem(juce::String(bufferList[i]) + zh(" 帧"), kDefaultId + 1 + i);
    rateBox.setSelectedId(shown.sampleRate > 0.0 ? kDefaultId + 1 + rateList.indexOf(shown.sampleRate) : kDefaultId,
                          juce::dontSendNotification);
    bufferBox.setSelectedId(shown.bufferSize > 0 ? kDefaultId + 1 + bufferList.indexOf(shown.bufferSize) : kDefaultId,
                            juce::dontSendNotification);
}

// A new type starts from its default device at the device's own format.
void OutputSettingsView::typePicked() {
    // The automatic item has id 1 and gives -1 here, so the choice stays at the reset value. Id 3
    // gives 1, the second type.
    const int index = typeBox.getSelectedId() - kDefaultId - 1;
    shown = {};
    if (index >= 0 && index < typeList.size()) {
        shown.type = typeList[index];
        const juce::StringArray devices = source.devices ? source.devices(shown.type) : juce::StringArray();
        shown.device = devices.isEmpty() ? juce::String() : devices[0];
    }
    fillDevices();
    fillFormats();
    // A type with no device opens nothing: nothing to hand on yet.
    if (shown.isDefault() || shown.device.isNotEmpty()) handOn();
}

void OutputSettingsView::devicePicked() {
    const int index = deviceBox.getSelectedId() - 1;
    if (index < 0 || index >= deviceList.size()) return;
    shown.device = deviceList[index];
    // Another device may not offer the old rate and size, so both go back to the device's own
    // before the format boxes are refilled.
    shown.sampleRate = 0.0;
    shown.bufferSize = 0;
    fillFormats();
    handOn();
}

void OutputSettingsView::formatPicked() {
    const int rate = rateBox.getSelectedId() - kDefaultId - 1;
    const int buffer = bufferBox.getSelectedId() - kDefaultId - 1;
    // Both boxes are read whichever one changed. The default item gives index -1 and so 0; a rate
    // box at id 3 gives rateList[1].
    shown.sampleRate = rate >= 0 && rate < rateList.size() ? rateList[rate] : 0.0;
    shown.bufferSize = buffer >= 0 && buffer < bufferList.size() ? bufferList[buffer] : 0;
    handOn();
}

void OutputSettingsView::handOn() {
    if (onChoice) onChoice(shown);
}

void OutputSettingsView::resized() {
    auto area = getLocalBounds().reduced(8);
    auto top = area.removeFromTop(22);
    refreshButton.setBounds(top.removeFromRight(90).reduced(0, 1));
    heading.setBounds(top);
    area.removeFromTop(4);
    // Takes each strip off the shared area by reference, so the order of the calls below is the
    // order on screen. With the margins, all parts add up to 184 px, within preferredHeight.
    const auto row = [&area](juce::Label& label, juce::Component& control) {
        auto r = area.removeFromTop(26);
        label.setBounds(r.removeFromLeft(kLabelWidth));
        control.setBounds(r.reduced(0, 1));
    };
    row(typeLabel, typeBox);
    row(deviceLabel, deviceBox);
    row(rateLabel, rateBox);
    row(bufferLabel, bufferBox);
    area.removeFromTop(4);
    openLine.setBounds(area.removeFromTop(34));
}

}  // namespace quorvel
