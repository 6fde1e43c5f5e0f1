/*
 * Exercises the settings panel, which holds the mix settings and the beat grid calibration of one
 * selected track. Mix settings go in silently through loadFrom and come out as a whole record
 * through onSettingsChanged when a control is changed. Calibration has its own path:
 * setSelectedTrack fills the sliders, moves are previewed, and the apply button hands the values
 * on under the track's id. The fixture records both outputs, so a test can also show that one path
 * leaves the other alone. Boxes and sliders notify through the message loop by default, so
 * messages are drained before reports are counted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "app/support/view_test_support.h"
#include "ui/theme/Zh.h"
#include "ui/views/SettingsComponent.h"

using quorvel::MixSettings;
namespace qt = quorvel::test;
using quorvel::zh;

namespace quorvel {
// Found by the test framework when a record differs.
static std::ostream& operator<<(std::ostream& out, const MixSettings& s) {
    return out << s.transitionType << " autoDJ " << s.autoDJ << " pitchLock " << s.pitchLock << " beats " << s.preBeats
               << "/" << s.postBeats << " matchLoudness " << s.matchLoudness << " target " << s.loudnessTarget;
}
}  // namespace quorvel

namespace {

// Fields without a parameter here, such as the loudness target, the energy direction and
// tempoFollows, keep the defaults of MixSettings. A test that needs another value changes the
// returned record.
MixSettings settingsOf(const char* type, bool autoDJ, bool pitchLock, int preBeats, int postBeats, bool matchLoudness) {
    MixSettings s;
    s.transitionType = type;
    s.autoDJ = autoDJ;
    s.pitchLock = pitchLock;
    s.preBeats = preBeats;
    s.postBeats = postBeats;
    s.matchLoudness = matchLoudness;
    return s;
}

// Takes the record by value and returns the changed copy, so calls can be nested inside a table of
// cases.
MixSettings withTarget(MixSettings s, int loudnessTarget) {
    s.loudnessTarget = loudnessTarget;
    return s;
}

MixSettings withEnergy(MixSettings s, const char* direction) {
    s.energyDirection = direction;
    return s;
}

// One flat record for both calibration callbacks: apply passes separate arguments and preview
// passes a kelvo::Calibration. The track id is part of the comparison, so values reported under
// the wrong track fail.
struct Calibration {
    std::string track;
    double offset, scale, nudge;
    int downbeat;
    bool operator==(const Calibration& o) const {
        // Sliders snap to their step, which may leave a last bit of difference.
        const auto near = [](double a, double b) { return std::abs(a - b) < 1e-9; };
        return track == o.track && near(offset, o.offset) && near(scale, o.scale) && near(nudge, o.nudge) &&
               downbeat == o.downbeat;
    }
};

std::ostream& operator<<(std::ostream& out, const Calibration& c) {
    return out << "track " << c.track << ": " << c.offset << " s, x" << c.scale << ", " << c.nudge << " ms, beat "
               << c.downbeat;
}

// Records what the panel sends out, in order. Both lists start empty for each test, so their sizes
// count the calls made within it.
class SettingsView : public ::testing::Test {
protected:
    SettingsView() {
        panel.setBounds(0, 0, 420, 560);
        panel.onSettingsChanged = [this](const MixSettings& s) { reported.push_back(s); };
        panel.onApplyCalibration = [this](const std::string& track, double offset, double scale, double nudge,
                                          int downbeat) {
            applied.push_back({track, offset, scale, nudge, downbeat});
        };
    }

    quorvel::SettingsComponent panel;
    std::vector<MixSettings> reported;
    std::vector<Calibration> applied;
};

// The state before anything is loaded: no loadFrom and no track, hence the empty identity.
TEST_F(SettingsView, StartsWithStructureAndSixBeatsEitherSide) {
    EXPECT_EQ(panel.currentSettings(), settingsOf("structure", false, false, 6, 6, true));
    EXPECT_EQ(panel.getTypeBox().getText(), "structure");
    EXPECT_EQ(panel.getLoudnessTargetSlider().getValue(), -14.0);
    EXPECT_EQ(panel.getSelectedTrackIdentity(), "");
}

// The match is case-sensitive and takes no trailing space: "ECHO" and "echo " both leave the
// former choice standing.
TEST_F(SettingsView, LoadingSelectsOnlyATypeOfExactlyThatName) {
    struct Case {
        const char* type;
        int id;  // 4, "chop", was chosen before
    };
    for (const Case& c : {Case{"echo", 3}, Case{"beatmatched", 1}, Case{"structure", 9}, Case{"ECHO", 4}, Case{"", 4},
                          Case{"echo ", 4}}) {
        // Chooses "chop" again before each case, so id 4 afterwards means that the second load
        // left the box alone.
        panel.loadFrom(settingsOf("chop", false, false, 6, 6, true));
        panel.loadFrom(settingsOf(c.type, false, false, 6, 6, true));
        EXPECT_EQ(panel.getTypeBox().getSelectedId(), c.id) << '"' << c.type << '"';
    }
    // A report may still be waiting in the message queue; without draining it, the empty list
    // would prove nothing.
    ASSERT_TRUE(qt::drainMessages());
    EXPECT_TRUE(reported.empty()) << "loading tells no one";
}

// Values out of range are held to the nearest end: beats before to 2 ... 32 (40 becomes 32, 0
// becomes 2), beats after to 0 ... 32 (-5 becomes 0) and the loudness target to -30 ... -6. The
// cases share one panel and their order matters: "nonsense" is expected to show "lowend" because
// the case before it chose that.
TEST_F(SettingsView, LoadingSetsSwitchesAndBeatsWithinTheirRange) {
    struct Case {
        MixSettings loaded;
        MixSettings shown;
    };
    for (const Case& c :
         {Case{settingsOf("hardcut", true, true, 12, 3, false), settingsOf("hardcut", true, true, 12, 3, false)},
          Case{settingsOf("lowend", false, true, 40, -5, true), settingsOf("lowend", false, true, 32, 0, true)},
          Case{settingsOf("nonsense", true, false, 0, 32, false), settingsOf("lowend", true, false, 2, 32, false)},
          Case{withTarget(settingsOf("echo", false, false, 6, 6, true), -23),
               withTarget(settingsOf("echo", false, false, 6, 6, true), -23)},
          Case{withTarget(settingsOf("echo", false, false, 6, 6, true), -40),
               withTarget(settingsOf("echo", false, false, 6, 6, true), -30)},
          Case{withTarget(settingsOf("echo", false, false, 6, 6, true), 0),
               withTarget(settingsOf("echo", false, false, 6, 6, true), -6)},
          Case{withEnergy(settingsOf("echo", true, false, 6, 6, true), "wind_down"),
               withEnergy(settingsOf("echo", true, false, 6, 6, true), "wind_down")}}) {
        panel.loadFrom(c.loaded);
        EXPECT_EQ(panel.currentSettings(), c.shown) << c.loaded;
    }
    ASSERT_TRUE(qt::drainMessages());
    EXPECT_TRUE(reported.empty()) << "loading tells no one";
}

// Each case changes one control and expects the base record with that one field altered. A report
// that carried just the changed field, or lost the others, would fail.
TEST_F(SettingsView, EveryMixControlReportsTheWholeRecord) {
    const MixSettings base = settingsOf("chop", false, false, 6, 6, false);
    struct Case {
        const char* name;
        // An ASSERT in one of these lambdas leaves the lambda but not the test; the check on the
        // number of reports then ends it.
        std::function<void(quorvel::SettingsComponent&)> change;
        MixSettings expected;
    };
    for (const Case& c : {
             Case{"type", [](auto& p) { p.getTypeBox().setSelectedId(3); },
                  settingsOf("echo", false, false, 6, 6, false)},
             Case{"auto-DJ", [](auto& p) { ASSERT_TRUE(qt::clickButton(p.getAutoDjSwitch())); },
                  settingsOf("chop", true, false, 6, 6, false)},
             Case{"energy direction", [](auto& p) { p.getEnergyBox().setSelectedId(2); },
                  withEnergy(settingsOf("chop", false, false, 6, 6, false), "build")},
             Case{"pitch lock", [](auto& p) { ASSERT_TRUE(qt::clickButton(p.getPitchLockSwitch())); },
                  settingsOf("chop", false, true, 6, 6, false)},
             Case{"beats before", [](auto& p) { p.getPreBeatsSlider().setValue(10.0); },
                  settingsOf("chop", false, false, 10, 6, false)},
             Case{"beats after", [](auto& p) { p.getPostBeatsSlider().setValue(16.0); },
                  settingsOf("chop", false, false, 6, 16, false)},
             Case{"loudness target", [](auto& p) { p.getLoudnessTargetSlider().setValue(-20.0); },
                  withTarget(settingsOf("chop", false, false, 6, 6, false), -20)},
         }) {
        // A new panel for each case, so that no change carries over into the next expectation.
        quorvel::SettingsComponent fresh;
        std::vector<MixSettings> seen;
        fresh.onSettingsChanged = [&](const MixSettings& s) { seen.push_back(s); };
        fresh.loadFrom(base);
        c.change(fresh);
        ASSERT_TRUE(qt::drainMessages()) << c.name;  // the box and sliders report asynchronously
        // Exactly one: loading the base added no report, and the control did not report twice.
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0], c.expected) << c.name << ": " << seen[0];
    }
}

// The tempo switch starts on, shows what is loaded and reports the whole
// record when the user turns it.
TEST_F(SettingsView, TheTempoSwitchFollowsTheRecordAndReportsItsChange) {
    EXPECT_TRUE(panel.getTempoFollowsSwitch().getToggleState());
    EXPECT_EQ(panel.getTempoFollowsSwitch().getButtonText(), zh("速度跟随曲目（每首歌回到自己的速度）"));
    MixSettings loaded = settingsOf("echo", true, false, 8, 4, true);
    // Set to the opposite of the starting state, so the switch has to move on loading and the
    // click has to bring it back.
    loaded.tempoFollows = false;
    panel.loadFrom(loaded);
    EXPECT_FALSE(panel.getTempoFollowsSwitch().getToggleState());
    EXPECT_EQ(panel.currentSettings(), loaded);
    ASSERT_TRUE(qt::clickButton(panel.getTempoFollowsSwitch()));
    ASSERT_TRUE(qt::drainMessages());
    // The single report comes from the click; loading the record before it stayed silent.
    ASSERT_EQ(reported.size(), 1u);
    MixSettings expected = loaded;
    expected.tempoFollows = true;
    EXPECT_EQ(reported[0], expected);
}

// A panel that has never been given a track shows the short label. The longer one, which asks for
// a click in the queue, is expected after a selection has been taken away.
TEST_F(SettingsView, ApplyWaitsForATrack) {
    ASSERT_TRUE(qt::clickButton(panel.getApplyButton()));
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(panel.getTrackLabelText(), zh("未选歌"));
}

// Scale and nudge are fixed at 1.02 and -15 ms, which is why these two recur in the expected
// calibrations wherever a test has not moved their sliders.
quorvel::TrackMeta trackWithGrid(const std::string& id, const std::string& title, double offset, int downbeat) {
    quorvel::TrackMeta track;
    track.id = id;
    track.title = title;
    track.features.calibration.first_beat_offset_s = offset;
    track.features.calibration.bpm_scale = 1.02;
    track.features.calibration.nudge_ms = -15.0;
    track.features.calibration.downbeat_beat = downbeat;
    return track;
}

// Goes through a selection's life: chosen, applied unchanged, removed, then chosen again with no
// handler set. Applying without edits must give back the track's own grid, so loading it into the
// sliders and reading it out loses nothing beyond the tolerance of Calibration.
TEST_F(SettingsView, ATrackBringsItsCalibrationAndApplyReportsTheSliders) {
    const quorvel::TrackMeta track = trackWithGrid("/music/night.flac", "Night Drive", 0.125, 3);
    panel.setSelectedTrack(&track);
    EXPECT_EQ(panel.getTrackLabelText(), zh("正在校准：Night Drive"));
    ASSERT_TRUE(qt::clickButton(panel.getApplyButton()));
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], (Calibration{"/music/night.flac", 0.125, 1.02, -15.0, 3})) << applied[0];
    EXPECT_TRUE(reported.empty()) << "calibration is no mix setting";

    // The track gone: nothing is selected, and apply writes nowhere.
    panel.setSelectedTrack(nullptr);
    EXPECT_EQ(panel.getTrackLabelText(), zh("未选歌（点队列里的一首歌）"));
    // Gives the sliders a value worth applying, so that the unchanged count comes from the missing
    // selection.
    panel.getDownbeatSlider().setValue(5.0);
    ASSERT_TRUE(qt::clickButton(panel.getApplyButton()));
    EXPECT_EQ(applied.size(), 1u) << "a click with no track selected applies nothing";

    // A track is selected again so that the click gets past the selection check and meets the
    // empty callback.
    panel.setSelectedTrack(&track);
    panel.onApplyCalibration = nullptr;
    ASSERT_TRUE(qt::clickButton(panel.getApplyButton())) << "without a handler a click does nothing";
}

// The user's edits stay until applied or until another track is chosen,
// whatever happens to the selected track's record meanwhile.
TEST_F(SettingsView, EditsNotYetAppliedStayWhileTheSameTrackIsShownAgain) {
    const quorvel::TrackMeta night = trackWithGrid("/music/night.flac", "Night Drive", 0.125, 3);
    panel.setSelectedTrack(&night);
    panel.getOffsetSlider().setValue(-0.25);
    panel.getDownbeatSlider().setValue(6.0);

    // Its record saved again (analysed, synced), with another title and grid.
    quorvel::TrackMeta reanalysed = trackWithGrid("/music/night.flac", "Night Drive (Remaster)", 0.0, 0);
    // The same id means the same track, even though this is another object with another title and
    // grid. The label is renewed while the sliders keep their values; loading 0.0 and 0 here would
    // throw away the user's edits.
    panel.setSelectedTrack(&reanalysed);
    EXPECT_EQ(panel.getTrackLabelText(), zh("正在校准：Night Drive (Remaster)")) << "its line follows the record";
    EXPECT_DOUBLE_EQ(panel.getOffsetSlider().getValue(), -0.25);
    EXPECT_DOUBLE_EQ(panel.getDownbeatSlider().getValue(), 6.0);
    ASSERT_TRUE(qt::clickButton(panel.getApplyButton()));
    ASSERT_EQ(applied.size(), 1u);
    // Mixes the two edited values, -0.25 and 6, with the scale and nudge loaded at first.
    EXPECT_EQ(applied[0], (Calibration{"/music/night.flac", -0.25, 1.02, -15.0, 6})) << applied[0];

    // Another track brings its own grid.
    const quorvel::TrackMeta dawn = trackWithGrid("/music/dawn.flac", "Dawn", 0.5, 2);
    // A different id replaces the sliders' values, so the edits made for the former track end
    // here.
    panel.setSelectedTrack(&dawn);
    EXPECT_DOUBLE_EQ(panel.getOffsetSlider().getValue(), 0.5);
    EXPECT_DOUBLE_EQ(panel.getDownbeatSlider().getValue(), 2.0);
    EXPECT_EQ(panel.getSelectedTrackIdentity(), "/music/dawn.flac");
}

// Every move of a calibration slider by the user reports the grid the
// sliders describe, for the selected track, before anything is applied;
// values the panel sets itself report nothing.
TEST_F(SettingsView, SliderMovesPreviewTheGridBeforeItIsApplied) {
    std::vector<Calibration> previewed;
    panel.onCalibrationPreview = [&previewed](const std::string& track, const kelvo::Calibration& c) {
        previewed.push_back({track, c.first_beat_offset_s, c.bpm_scale, c.nudge_ms, c.downbeat_beat});
    };
    // The synchronous notification stands in for a user's move and has run its callbacks when
    // setValue returns, so this test needs no draining.
    panel.getOffsetSlider().setValue(0.2, juce::sendNotificationSync);
    EXPECT_TRUE(previewed.empty()) << "no track selected";

    const quorvel::TrackMeta night = trackWithGrid("/music/night.flac", "Night Drive", 0.125, 3);
    panel.setSelectedTrack(&night);
    EXPECT_TRUE(previewed.empty()) << "the track's own grid loaded is no move";
    // The cases build on one another: each moves one slider and expects the earlier moves to be
    // still there. After the offset goes to -0.3, the scale case expects -0.3 with 0.98, and the
    // last case carries all four new values.
    struct Case {
        juce::Slider& slider;
        double value;
        Calibration expected;
    };
    for (const Case& c : {Case{panel.getOffsetSlider(), -0.3, {"/music/night.flac", -0.3, 1.02, -15.0, 3}},
                          Case{panel.getScaleSlider(), 0.98, {"/music/night.flac", -0.3, 0.98, -15.0, 3}},
                          Case{panel.getNudgeSlider(), 12.0, {"/music/night.flac", -0.3, 0.98, 12.0, 3}},
                          Case{panel.getDownbeatSlider(), 5.0, {"/music/night.flac", -0.3, 0.98, 12.0, 5}}}) {
        c.slider.setValue(c.value, juce::sendNotificationSync);
        // Guards the call to back(), which is undefined on an empty vector.
        ASSERT_FALSE(previewed.empty());
        EXPECT_EQ(previewed.back(), c.expected) << previewed.back();
    }
    EXPECT_TRUE(applied.empty()) << "a preview applies nothing";
    EXPECT_TRUE(reported.empty()) << "nor changes a mix setting";
}

}  // namespace
