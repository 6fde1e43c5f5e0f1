#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

#include "catalogue/TrackMeta.h"
#include "settings/MixSettings.h"

namespace quorvel {

// The mix settings (transition type, auto-DJ, pitch lock, the tempo following
// each track, beats before and after a transition, the loudness target) and
// the beat-grid calibration of the selected track.
// Values set from outside never call back; only the user's changes do.
class SettingsComponent : public juce::Component {
public:
    // The height every row needs; a shorter place shows it in a scroller.
    static constexpr int preferredHeight = 466;

    SettingsComponent();

    // The whole record after any change of a mix control.
    std::function<void(const MixSettings&)> onSettingsChanged;
    // The apply button, while a track is selected; the track by its
    // identity, which stays right however the queue is reordered meanwhile.
    std::function<void(const std::string& track_identity, double first_beat_offset_s, double bpm_scale, double nudge_ms,
                       int downbeat_beat)>
        onApplyCalibration;

    // Every move of a calibration slider by the user, while a track is
    // selected: the grid the sliders describe, for the decks to show before
    // it is applied.
    std::function<void(const std::string& track_identity, const kelvo::Calibration& calibration)>
        onCalibrationPreview;

    // A transition type the box does not list leaves its choice as it was.
    void loadFrom(const MixSettings& settings);
    // Fields with no control here come from the last loadFrom.
    MixSettings currentSettings() const;
    // The track to calibrate. Another track than the one shown brings its
    // stored grid into the sliders; the same one again updates only its line,
    // so edits not yet applied stay while its record changes underneath. Null:
    // nothing is selected, the sliders keep their values and apply does nothing.
    void setSelectedTrack(const TrackMeta* track);
    const std::string& getSelectedTrackIdentity() const { return selectedIdentity; }

    // ---- controls, for tests
    juce::ComboBox& getTypeBox() { return typeBox; }
    juce::ToggleButton& getAutoDjSwitch() { return autoDjSwitch; }
    // Items 1-3: kEnergyDirections in order.
    juce::ComboBox& getEnergyBox() { return energyBox; }
    juce::ToggleButton& getPitchLockSwitch() { return pitchLockSwitch; }
    juce::ToggleButton& getTempoFollowsSwitch() { return tempoFollowsSwitch; }
    juce::Slider& getPreBeatsSlider() { return preBeatsSlider; }
    juce::Slider& getPostBeatsSlider() { return postBeatsSlider; }
    juce::Slider& getLoudnessTargetSlider() { return loudnessTargetSlider; }
    juce::Slider& getOffsetSlider() { return offsetSlider; }
    juce::Slider& getScaleSlider() { return scaleSlider; }
    juce::Slider& getNudgeSlider() { return nudgeSlider; }
    juce::Slider& getDownbeatSlider() { return downbeatSlider; }
    juce::Button& getApplyButton() { return applyButton; }
    juce::String getTrackLabelText() const { return trackLabel.getText(); }

    void resized() override;

private:
    void settingsChanged();
    void applyCalibration();
    void calibrationMoved();
    kelvo::Calibration slidersCalibration() const;

    juce::Label heading;
    juce::Label typeLabel;
    juce::ComboBox typeBox;
    juce::Label note;
    juce::ToggleButton autoDjSwitch;
    juce::Label energyLabel;
    juce::ComboBox energyBox;
    juce::ToggleButton pitchLockSwitch;
    juce::ToggleButton tempoFollowsSwitch;
    juce::Label preBeatsLabel;
    juce::Slider preBeatsSlider;
    juce::Label postBeatsLabel;
    juce::Slider postBeatsSlider;
    juce::Label loudnessTargetLabel;
    juce::Slider loudnessTargetSlider;
    juce::Label calibrationHeading;
    juce::Label trackLabel;
    juce::Label offsetLabel;
    juce::Slider offsetSlider;
    juce::Label scaleLabel;
    juce::Slider scaleSlider;
    juce::Label nudgeLabel;
    juce::Slider nudgeSlider;
    juce::Label downbeatLabel;
    juce::Slider downbeatSlider;
    std::string selectedIdentity;  // empty: none
    juce::TextButton applyButton;
    MixSettings loaded;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsComponent)
};

}  // namespace quorvel
