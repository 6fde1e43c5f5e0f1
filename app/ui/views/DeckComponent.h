#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "catalogue/TrackMeta.h"
#include "ui/views/CloseUpComponent.h"
#include "ui/views/DeckGrid.h"
#include "ui/views/WaveformComponent.h"
#include "waveform/TrackBands.h"

namespace quorvel {

// Where a deck's track is heard, as the playback's poll finds it.
struct DeckReading {
    double seconds = 0.0;  // into the track, at atMs
    double rate = 0.0;     // track seconds per second while it plays; 0: still
    double atMs = 0.0;     // the millisecond counter's time of the poll
    // The transition heard now (its kind as the engine names it) and its
    // window; an empty kind: none.
    juce::String transitionKind;
    int windowBeats = 0;
    double windowShare = 0.0;      // of the window heard, at atMs
    double windowSharePerSecond = 0.0;
};

// One deck: a heading, the track's title and artist, its tempo, key and
// length (or why there are none) with the tempo it is heard at, the time
// heard and left, the transition under way with its window's beats, the
// whole track's waveform and a close-up of the beats around the heard
// position, both with the track's beat grid.
class DeckComponent : public juce::Component {
public:
    DeckComponent(const juce::String& title, juce::AudioFormatManager& formats, juce::AudioThumbnailCache& cache);

    // Null shows an empty deck. Whether the track is the one heard does not
    // change what the deck shows. The track shown already keeps its waveform's
    // playhead and marker; only its lines and grid are updated. `bands`, when
    // known, colour it; when `bandsComing` (being measured), they will. In
    // both cases the file is not read for a picture: a track is decoded
    // once for drawing, by the bands' worker.
    void setTrack(const TrackMeta* track, bool isNowPlaying, std::shared_ptr<const TrackBands> bands = nullptr,
                  bool bandsComing = false);
    // The bands of the track shown, once they are measured.
    void setBands(std::shared_ptr<const TrackBands> bands);
    // Its bands cannot be measured: the waveform reads the file in one colour.
    void bandsUnavailable() { waveform.readFileForPicture(); }
    void setProgress(double fraction) { waveform.setProgress(fraction); }
    // The tempo the mix plays at now, shown beside the track's own; 0 (or a
    // tempo the track's own rounds to): none shown.
    void setHeardTempo(double bpm);
    // The grid drawn under a calibration not yet applied; the stored one
    // again with the record's own.
    void previewCalibration(const kelvo::Calibration& calibration);
    void setReading(const DeckReading& reading);

    // "已播 m:ss  ·  剩余 m:ss" at `seconds` into a track of `duration` seconds.
    static juce::String timeTextAt(double seconds, double duration);
    static juce::String minutesAndSeconds(double seconds);

    WaveformComponent& getWaveform() { return waveform; }
    CloseUpComponent& getCloseUp() { return closeUp; }
    juce::String getTrackLineText() const { return trackLine.getText(); }
    juce::String getInfoLineText() const { return infoLine.getText(); }
    juce::String getTimeText() const { return timeLine.getText(); }
    juce::String getTransitionText() const { return transitionLine.getText(); }
    double getWindowShare() const { return transitionLine.share; }
    const std::string& getTrackIdentity() const { return shownIdentity; }
    const kelvo::TrackFeatures& getRecord() const { return record; }

    void resized() override;

private:
    // The transition heard: its kind, then one box per beat of its window,
    // filled as far as it has been heard.
    struct TransitionLine : public juce::Component {
        void set(const juce::String& kind, int beats, double share);
        juce::String getText() const;
        void paint(juce::Graphics&) override;
        juce::String kind;
        int beats = 0;
        double share = 0.0;
    };

    void shownAt(double seconds);

    juce::Label heading;
    juce::Label trackLine;
    juce::Label infoLine;
    juce::Label timeLine;
    TransitionLine transitionLine;
    juce::String ownInfo;  // the track's own line, before the tempo heard
    double heardBpm = 0.0;
    double ownBpm = 0.0;
    double duration = 0.0;
    std::string shownIdentity;
    kelvo::TrackFeatures record;  // of the track shown, for the grid under other calibrations
    DeckReading reading;
    WaveformComponent waveform;
    CloseUpComponent closeUp;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DeckComponent)
};

}  // namespace quorvel
