#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "catalogue/TrackMeta.h"
#include "ui/views/WaveformComponent.h"

namespace quorvel {

// One deck: a heading, the track's title and artist, its tempo, key and
// length (or why there are none), the tempo it is heard at, and its waveform.
class DeckComponent : public juce::Component {
public:
    DeckComponent(const juce::String& title, juce::AudioFormatManager& formats, juce::AudioThumbnailCache& cache);

    // Null shows an empty deck. Whether the track is the one heard does not
    // change what the deck shows. The track shown already keeps its waveform's
    // playhead and marker; only its lines are updated.
    void setTrack(const TrackMeta* track, bool isNowPlaying);
    void setProgress(double fraction) { waveform.setProgress(fraction); }
    // The tempo the mix plays at now, shown beside the track's own; 0 (or a
    // tempo the track's own rounds to): none shown.
    void setHeardTempo(double bpm);

    WaveformComponent& getWaveform() { return waveform; }
    juce::String getTrackLineText() const { return trackLine.getText(); }
    juce::String getInfoLineText() const { return infoLine.getText(); }

    void resized() override;

private:
    juce::Label heading;
    juce::Label trackLine;
    juce::Label infoLine;
    juce::String ownInfo;  // the track's own line, before the tempo heard
    double heardBpm = 0.0;
    double ownBpm = 0.0;
    WaveformComponent waveform;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DeckComponent)
};

}  // namespace quorvel
