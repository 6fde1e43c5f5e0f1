#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "ui/views/DeckGrid.h"
#include "waveform/TrackBands.h"

namespace quorvel {

// A track's whole waveform with the playhead and a marker the user sets by
// clicking. A click only marks a place: whoever listens to
// onPositionClicked decides what it means for playback.
//
// With the track's bands the waveform is coloured by them and drawn once
// per track and size into an image; without, the thumbnail draws it in one
// colour as it reads the file. Over it, faintly, the bars of the beat grid
// and the sections' starts, and the mix-in and mix-out points marked.
class WaveformComponent : public juce::Component, private juce::ChangeListener {
public:
    WaveformComponent(juce::AudioFormatManager& formats, juce::AudioThumbnailCache& cache);
    ~WaveformComponent() override;

    // Shows `file` from its start with no marker; with its bands known, in
    // their colours and without reading the file. With them `coming` (being
    // measured), the file is not read either: the bands come from the one
    // decoding there is, and until then nothing is drawn.
    void setFile(const juce::File& file, std::shared_ptr<const TrackBands> knownBands = nullptr,
                 bool bandsComing = false);
    // The bands that were coming cannot be had: the thumbnail reads the file.
    void readFileForPicture();
    // Waiting for bands that are being measured, with no picture yet.
    bool awaitsBands() const { return bandsAwaited && bands == nullptr; }
    void clear();
    // Fraction of the track heard, held to 0..1. Repaints only when the
    // playhead moves to another column.
    void setProgress(double fraction);
    // Null: the thumbnail's single colour.
    void setBands(std::shared_ptr<const TrackBands> bands);
    void setGrid(const DeckGrid& grid);
    const DeckGrid& getGrid() const { return grid; }
    bool hasBands() const { return bands != nullptr; }
    // Something is drawn (bands, or the file read): only then does a click mark a place.
    bool hasPicture() const { return lengthSeconds() > 0.0; }

    static inline const juce::Colour mixInColour{0xff7fb069};
    static inline const juce::Colour mixOutColour{0xffd9574a};

    double getProgress() const { return progress; }
    // Seconds into the track; -1 when no marker is set.
    double getMarkerSeconds() const { return markerSeconds; }
    const juce::File& getFile() const { return file; }
    const juce::AudioThumbnail& getThumbnail() const { return thumbnail; }
    // The close-up draws a span of it while the bands are not there.
    juce::AudioThumbnail& getThumbnail() { return thumbnail; }

    std::function<void(double seconds)> onPositionClicked;

    void paint(juce::Graphics&) override;
    void mouseDown(const juce::MouseEvent&) override;

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    // The column of the waveform area `fraction` of the way across.
    int columnAt(double fraction) const;
    // The track's length: the bands' when there are bands, else the thumbnail's.
    double lengthSeconds() const;
    void renderBandsImage();
    void paintGrid(juce::Graphics&, double length) const;

    juce::AudioThumbnail thumbnail;
    juce::File file;
    double progress = 0.0;
    double markerSeconds = -1.0;
    std::shared_ptr<const TrackBands> bands;
    bool bandsAwaited = false;
    juce::Image bandsImage;  // of `bands` at the current size
    DeckGrid grid;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WaveformComponent)
};

}  // namespace quorvel
