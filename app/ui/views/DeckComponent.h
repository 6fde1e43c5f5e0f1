#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "catalogue/TrackMeta.h"
#include "ui/views/WaveformComponent.h"

namespace quorvel {

// One deck: a heading, the track's title and artist, its tempo, key and
// length (or why there are none), and its waveform.
class DeckComponent : public juce::Component {
public:
    DeckComponent(const juce::String& title, juce::AudioFormatManager& formats, juce::AudioThumbnailCache& cache);

    // Null shows an empty deck. Whether the track is the one heard does not
    // change what the deck shows. The track shown already keeps its waveform's
    // playhead and marker; only its lines are updated.
    void setTrack(const TrackMeta* track, bool isNowPlaying);
    void setProgress(double fraction) { waveform.setProgress(fraction); }

    WaveformComponent& getWaveform() { return waveform; }
    juce::String getTrackLineText() const { return trackLine.getText(); }
    juce::String getInfoLineText() const { return infoLine.getText(); }

    void resized() override;

private:
    juce::Label heading;
    juce::Label trackLine;
    juce::Label infoLine;
    WaveformComponent waveform;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DeckComponent)
};

}  // namespace quorvel
