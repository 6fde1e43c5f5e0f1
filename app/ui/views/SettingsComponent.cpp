/*
 * Edits two separate things: the mix settings, and the beat calibration of one selected track. A
 * change to a mix control sends a whole MixSettings to the owner at once, while the calibration
 * sliders send only previews until the apply button commits them. loadFrom and setSelectedTrack
 * fill the controls without notifying, so showing a value does not report it back as an edit. The
 * last loaded settings and the selected track's identity are kept between calls: the first carry
 * along whatever has no control here, the second decides whether calibration callbacks may fire.
 */
#include "ui/views/SettingsComponent.h"

#include <iterator>

#include "ui/theme/AmbrelColours.h"
#include "ui/theme/Zh.h"

namespace quorvel {

namespace {

// Item ids are positions in kTransitionTypes, from 1.
constexpr int kStructureId = kTransitionTypeCount;

// Shared by the energy row and the slider rows so that their controls start in one column; the
// type row has its own width.
constexpr int kSliderLabelWidth = 110;

void setUpSlider(juce::Slider& slider, double min, double max, double step, double value) {
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    // The panel scrolls: a wheel turned to scroll past a slider must not
    // change the mix or a calibration on the way. The wheel goes on to the
    // panel's viewport.
    slider.setScrollWheelEnabled(false);
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 70, 20);
    // The range goes before the value, because setValue holds a value to the range in force at
    // that moment.
    slider.setRange(min, max, step);
    slider.setValue(value, juce::dontSendNotification);
}

void setUpLabel(juce::Label& label, const juce::String& text) { label.setText(text, juce::dontSendNotification); }

// The shorter overload leaves the label's font as it is; this one sets size and style too.
void setUpLabel(juce::Label& label, const juce::String& text, float size, int style = juce::Font::plain) {
    setUpLabel(label, text);
    label.setFont(juce::Font(size, style));
}

// A label on the left and its control on the rest of the row.
void layOutRow(juce::Rectangle<int>& area, int height, juce::Component& label, int labelWidth,
               juce::Component& control) {
    // The area is the caller's own and shrinks with each call, so successive calls stack their
    // rows downwards.
    auto row = area.removeFromTop(height);
    label.setBounds(row.removeFromLeft(labelWidth));
    control.setBounds(row);
}

}  // namespace

SettingsComponent::SettingsComponent() {
    setUpLabel(heading, zh("混音与校准"), 15.0f, juce::Font::bold);
    // The number in this text is written by hand and does not follow kTransitionTypeCount.
    setUpLabel(typeLabel, zh("接法（9 种）"));
    // Ids start at 1 because a ComboBox reports 0 when nothing is selected; entry i of the table
    // has id i + 1.
    for (int id = 1; id <= kTransitionTypeCount; ++id) typeBox.addItem(kTransitionTypes[id - 1], id);
    // This id equals the count, so it picks the table's last entry: "structure" has to stay last
    // in kTransitionTypes.
    typeBox.setSelectedId(kStructureId, juce::dontSendNotification);
    setUpLabel(note,
               zh("选 structure 时由核心按两首歌的结构挑接法；选其他接法时每个过渡都用它（拍子对不上时改用 echo "
                  "掩盖）。实际用的接法见状态行的“上个过渡”。"),
               11.0f);
    note.setColour(juce::Label::textColourId, AmbrelColours::textDim);
    // Two lines at this size: squeezed into one it is hard to read.
    note.setMinimumHorizontalScale(1.0f);
    autoDjSwitch.setButtonText(zh("AutoDJ（播完自动续歌）"));
    setUpLabel(energyLabel, zh("能量走向"));
    // These ids are positions in kEnergyDirections, from 1. loadFrom and currentSettings translate
    // by position alone, so the items must keep that table's order.
    energyBox.addItem(zh("保持（接近上一首）"), 1);
    energyBox.addItem(zh("渐强（一首比一首高）"), 2);
    energyBox.addItem(zh("渐弱（一首比一首低）"), 3);
    energyBox.setSelectedId(1, juce::dontSendNotification);
    pitchLockSwitch.setButtonText(zh("音调锁定（R3 下恒为开）"));
    tempoFollowsSwitch.setButtonText(zh("速度跟随曲目（每首歌回到自己的速度）"));
    tempoFollowsSwitch.setToggleState(true, juce::dontSendNotification);
    setUpLabel(preBeatsLabel, zh("过渡前拍数"));
    // The 6 beats, like the other starting values here, stand only until loadFrom puts the stored
    // ones in their place.
    setUpSlider(preBeatsSlider, kFewestPreBeats, kMostTransitionBeats, 1.0, 6.0);
    setUpLabel(postBeatsLabel, zh("过渡后拍数"));
    setUpSlider(postBeatsSlider, kFewestPostBeats, kMostTransitionBeats, 1.0, 6.0);
    setUpLabel(loudnessTargetLabel, zh("响度目标（LUFS）"));
    setUpSlider(loudnessTargetSlider, kLowestLoudnessTarget, kHighestLoudnessTarget, 1.0, kDefaultLoudnessTarget);
    loudnessTargetSlider.setTooltip(zh("每首歌都调到这个响度；-14 与常见音乐平台一致。下次重建 player 时生效。"));

    setUpLabel(calibrationHeading, zh("校准（改完重建 player，立即生效）"), 14.0f, juce::Font::bold);
    setUpLabel(trackLabel, zh("未选歌"), 12.0f);
    trackLabel.setColour(juce::Label::textColourId, AmbrelColours::textDim);
    setUpLabel(offsetLabel, zh("首拍偏移（秒）"));
    // The calibration sliders start at values that change nothing: no offset, a scale of 1, no
    // nudge. A step of 0.001 s is one millisecond, the same as the nudge slider's step of 1.
    setUpSlider(offsetSlider, -1.0, 1.0, 0.001, 0.0);
    setUpLabel(scaleLabel, zh("BPM 比例"));
    setUpSlider(scaleSlider, 0.9, 1.1, 0.001, 1.0);
    setUpLabel(nudgeLabel, zh("Nudge（毫秒）"));
    setUpSlider(nudgeSlider, -100.0, 100.0, 1.0, 0.0);
    setUpLabel(downbeatLabel, zh("下拍点（拍）"));
    setUpSlider(downbeatSlider, 0.0, 7.0, 1.0, 0.0);
    applyButton.setButtonText(zh("应用校准并重建"));

    // The mix controls share one handler, which reads all of them afresh. A new control needs a
    // hook here, an entry in the list below, a line in loadFrom and one in currentSettings;
    // without the last its edits would never reach the owner.
    typeBox.onChange = [this] { settingsChanged(); };
    autoDjSwitch.onClick = [this] { settingsChanged(); };
    energyBox.onChange = [this] { settingsChanged(); };
    pitchLockSwitch.onClick = [this] { settingsChanged(); };
    tempoFollowsSwitch.onClick = [this] { settingsChanged(); };
    preBeatsSlider.onValueChange = [this] { settingsChanged(); };
    postBeatsSlider.onValueChange = [this] { settingsChanged(); };
    loudnessTargetSlider.onValueChange = [this] { settingsChanged(); };
    applyButton.onClick = [this] { applyCalibration(); };
    // Moving these goes to the preview only; the button above is what applies them.
    for (juce::Slider* s : {&offsetSlider, &scaleSlider, &nudgeSlider, &downbeatSlider})
        s->onValueChange = [this] { calibrationMoved(); };

    // The element type is spelled out because the pointers are of different classes, from which
    // the compiler could not deduce a common one.
    for (juce::Component* c : std::initializer_list<juce::Component*>{&heading,
                                                                      &typeLabel,
                                                                      &typeBox,
                                                                      &note,
                                                                      &autoDjSwitch,
                                                                      &energyLabel,
                                                                      &energyBox,
                                                                      &pitchLockSwitch,
                                                                      &tempoFollowsSwitch,
                                                                      &preBeatsLabel,
                                                                      &preBeatsSlider,
                                                                      &postBeatsLabel,
                                                                      &postBeatsSlider,
                                                                      &loudnessTargetLabel,
                                                                      &loudnessTargetSlider,
                                                                      &calibrationHeading,
                                                                      &trackLabel,
                                                                      &offsetLabel,
                                                                      &offsetSlider,
                                                                      &scaleLabel,
                                                                      &scaleSlider,
                                                                      &nudgeLabel,
                                                                      &nudgeSlider,
                                                                      &downbeatLabel,
                                                                      &downbeatSlider,
                                                                      &applyButton})
        addAndMakeVisible(c);
}

// Shows the given settings without calling onSettingsChanged. The whole struct is kept as well, as
// the base currentSettings builds on. A transition type or energy direction found in neither table
// matches no item and leaves its box at the earlier choice.
void SettingsComponent::loadFrom(const MixSettings& settings) {
    loaded = settings;
    for (int id = 1; id <= kTransitionTypeCount; ++id)
        if (settings.transitionType == kTransitionTypes[id - 1]) typeBox.setSelectedId(id, juce::dontSendNotification);
    autoDjSwitch.setToggleState(settings.autoDJ, juce::dontSendNotification);
    for (int id = 1; id <= static_cast<int>(std::size(kEnergyDirections)); ++id)
        if (settings.energyDirection == kEnergyDirections[id - 1])
            energyBox.setSelectedId(id, juce::dontSendNotification);
    pitchLockSwitch.setToggleState(settings.pitchLock, juce::dontSendNotification);
    tempoFollowsSwitch.setToggleState(settings.tempoFollows, juce::dontSendNotification);
    // Slider::setValue holds the value to the slider's range.
    preBeatsSlider.setValue(settings.preBeats, juce::dontSendNotification);
    postBeatsSlider.setValue(settings.postBeats, juce::dontSendNotification);
    loudnessTargetSlider.setValue(settings.loudnessTarget, juce::dontSendNotification);
}

// Starts from the settings last loaded and overwrites what the controls show, so a field without a
// control comes back unchanged.
MixSettings SettingsComponent::currentSettings() const {
    MixSettings settings = loaded;
    const int id = typeBox.getSelectedId();
    // Id 3 gives entry 2 of the table; an id outside it, such as 0 for no selection, falls back to
    // the last entry, "structure".
    settings.transitionType = kTransitionTypes[id >= 1 && id <= kTransitionTypeCount ? id - 1 : kStructureId - 1];
    settings.autoDJ = autoDjSwitch.getToggleState();
    const int energy = energyBox.getSelectedId();
    // With no valid choice the loaded direction stays, where the transition type above falls back
    // to a fixed default.
    if (energy >= 1 && energy <= static_cast<int>(std::size(kEnergyDirections)))
        settings.energyDirection = kEnergyDirections[energy - 1];
    settings.pitchLock = pitchLockSwitch.getToggleState();
    settings.tempoFollows = tempoFollowsSwitch.getToggleState();
    // Sliders hold doubles; rounding keeps a value a hair below 6 from turning into 5.
    settings.preBeats = juce::roundToInt(preBeatsSlider.getValue());
    settings.postBeats = juce::roundToInt(postBeatsSlider.getValue());
    settings.loudnessTarget = juce::roundToInt(loudnessTargetSlider.getValue());
    return settings;
}

// Picks the track that the calibration sliders act on. A null track or one without an identity
// clears the selection: the sliders keep their positions, but neither preview nor apply goes out
// until another track is set.
void SettingsComponent::setSelectedTrack(const TrackMeta* track) {
    if (track == nullptr || track->identity().empty()) {
        selectedIdentity.clear();
        trackLabel.setText(zh("未选歌（点队列里的一首歌）"), juce::dontSendNotification);
        return;
    }
    // Set before the identity check, so a changed title shows even when the track is the same.
    trackLabel.setText(zh("正在校准：") + juce::String::fromUTF8(track->title.c_str()), juce::dontSendNotification);
    // The same track may be set again while its sliders are being moved; reloading them would
    // throw away positions not yet applied. Clearing the selection first does make the next call
    // reload them.
    if (track->identity() == selectedIdentity) return;
    selectedIdentity = track->identity();
    const kelvo::Calibration& calibration = track->features.calibration;
    // Set without notifying, or merely selecting a track would send out previews, the first of
    // them mixing its offset with the scale and nudge of the track before.
    offsetSlider.setValue(calibration.first_beat_offset_s, juce::dontSendNotification);
    scaleSlider.setValue(calibration.bpm_scale, juce::dontSendNotification);
    nudgeSlider.setValue(calibration.nudge_ms, juce::dontSendNotification);
    downbeatSlider.setValue(calibration.downbeat_beat, juce::dontSendNotification);
}

// Runs for each value a slider passes through while it is dragged, so the owner can get many calls
// from one gesture.
void SettingsComponent::settingsChanged() {
    if (onSettingsChanged) onSettingsChanged(currentSettings());
}

// Marked manual since the values come from the sliders, not from an analysis.
kelvo::Calibration SettingsComponent::slidersCalibration() const {
    kelvo::Calibration c;
    c.manual = true;
    c.first_beat_offset_s = offsetSlider.getValue();
    c.bpm_scale = scaleSlider.getValue();
    c.nudge_ms = nudgeSlider.getValue();
    // The slider steps by 1 from 0, so its value is already whole and the cast cuts nothing off.
    c.downbeat_beat = static_cast<int>(downbeatSlider.getValue());
    return c;
}

// Each move sends all four values, not just the one that changed, along with the track they belong
// to.
void SettingsComponent::calibrationMoved() {
    if (!selectedIdentity.empty() && onCalibrationPreview) onCalibrationPreview(selectedIdentity, slidersCalibration());
}

// Hands over the same four values as a preview, but one by one and without the manual flag. The
// sliders and the selection stay as they are.
void SettingsComponent::applyCalibration() {
    if (selectedIdentity.empty() || !onApplyCalibration) return;
    onApplyCalibration(selectedIdentity, offsetSlider.getValue(), scaleSlider.getValue(), nudgeSlider.getValue(),
                       static_cast<int>(downbeatSlider.getValue()));
}

// Lays out from the top down at fixed heights, which with the margins add up to 464 pixels. In a
// lower component removeFromTop hands out only what is left, so the last rows shrink to nothing; a
// row added here raises the height needed.
void SettingsComponent::resized() {
    auto area = getLocalBounds().reduced(8);
    heading.setBounds(area.removeFromTop(22));
    area.removeFromTop(4);
    layOutRow(area, 26, typeLabel, 100, typeBox);
    // High enough for two lines of the note's 11 point text, which is set not to be squeezed.
    note.setBounds(area.removeFromTop(30));
    area.removeFromTop(4);
    autoDjSwitch.setBounds(area.removeFromTop(24));
    layOutRow(area, 26, energyLabel, kSliderLabelWidth, energyBox);
    pitchLockSwitch.setBounds(area.removeFromTop(24));
    tempoFollowsSwitch.setBounds(area.removeFromTop(24));
    layOutRow(area, 26, preBeatsLabel, kSliderLabelWidth, preBeatsSlider);
    layOutRow(area, 26, postBeatsLabel, kSliderLabelWidth, postBeatsSlider);
    layOutRow(area, 26, loudnessTargetLabel, kSliderLabelWidth, loudnessTargetSlider);
    area.removeFromTop(8);
    calibrationHeading.setBounds(area.removeFromTop(22));
    trackLabel.setBounds(area.removeFromTop(18));
    layOutRow(area, 26, offsetLabel, kSliderLabelWidth, offsetSlider);
    layOutRow(area, 26, scaleLabel, kSliderLabelWidth, scaleSlider);
    layOutRow(area, 26, nudgeLabel, kSliderLabelWidth, nudgeSlider);
    layOutRow(area, 26, downbeatLabel, kSliderLabelWidth, downbeatSlider);
    area.removeFromTop(6);
    // Takes only the left 170 pixels of its row, so the button does not stretch with the panel.
    applyButton.setBounds(area.removeFromTop(28).removeFromLeft(170));
}

}  // namespace quorvel
