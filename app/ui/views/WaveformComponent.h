#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quorvel {

// A track's waveform with the playhead and a marker the user sets by
// clicking. A click only marks a place: whoever listens to
// onPositionClicked decides what it means for playback.
class WaveformComponent : public juce::Component, private juce::ChangeListener {
public:
    WaveformComponent(juce::AudioFormatManager& formats, juce::AudioThumbnailCache& cache);
    ~WaveformComponent() override;

    // Shows `file` from its start with no marker.
    void setFile(const juce::File& file);
    void clear();
    // Fraction of the track heard, held to 0..1.
    void setProgress(double fraction);

    double getProgress() const { return progress; }
    // Seconds into the track; -1 when no marker is set.
    double getMarkerSeconds() const { return markerSeconds; }
    const juce::File& getFile() const { return file; }
    const juce::AudioThumbnail& getThumbnail() const { return thumbnail; }

    std::function<void(double seconds)> onPositionClicked;

    void paint(juce::Graphics&) override;
    void mouseDown(const juce::MouseEvent&) override;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    // The column of the waveform area `fraction` of the way across.
    int columnAt(double fraction) const;

    juce::AudioThumbnail thumbnail;
    juce::File file;
    double progress = 0.0;
    double markerSeconds = -1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WaveformComponent)
};

}  // namespace quorvel
