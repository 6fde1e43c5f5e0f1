#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

#include "ui/views/DeckGrid.h"
#include "waveform/TrackBands.h"

namespace quorvel {

// A few beats of the track around the heard position, with the playhead
// fixed in the middle and the beat grid over the waveform: every beat, the
// bars' downbeats brighter and wider, the sections' starts in the warning
// colour, each with a tick in the margins above and below the waveform.
//
// The position comes from the playback's poll twice a second and runs on at
// the heard rate in between, moved on every frame of the display (a vblank
// attachment): the poll's small corrections are eased in rather than jumped
// to, a real jump (a skip, a new track, a pause) is taken at once. Drawing
// reads only the precomputed bands of the span shown (or, before the bands
// are there, the thumbnail's single colour). Message thread only.
class CloseUpComponent : public juce::Component, private juce::ChangeListener {
public:
    static constexpr double defaultBeatsShown = 12.0;
    // Seconds shown for a track without a grid.
    static constexpr double ungriddedSpanSeconds = 6.0;
    // Corrections larger than this are jumps.
    static constexpr double largestEasedSeconds = 0.5;

    // Opaque, so that the grid reads over any colour of the waveform.
    static inline const juce::Colour beatColour{0xff6a635a};
    static inline const juce::Colour downbeatColour{0xffe8e4de};
    static inline const juce::Colour sectionColour{0xffd9a441};
    static inline const juce::Colour fallbackColour{0xff9a4a16};  // the thumbnail's single colour

    CloseUpComponent();
    ~CloseUpComponent() override;

    // Null: the thumbnail (when set) draws in one colour.
    void setBands(std::shared_ptr<const TrackBands> bands);
    void setThumbnail(juce::AudioThumbnail* fallback);
    void setGrid(const DeckGrid& grid);
    const DeckGrid& getGrid() const { return grid; }
    void setBeatsShown(double beats);
    void clear();

    // The heard position: `seconds` into the track at `atMs` (the
    // millisecond counter's time), running on at `rate` track seconds per
    // second (0: still).
    void setHeard(double seconds, double rate, double atMs);
    // The position shown at `ms`.
    double secondsAt(double ms) const;
    // Moves the view to `ms`, as every display frame does; repaints when it moved.
    void showAt(double ms);
    double getShownSeconds() const { return shown; }
    double spanSeconds() const;
    // Where `seconds` of the track falls in the view now.
    float xOf(double seconds) const;

    // After every frame's move, with the position shown (the deck's texts follow).
    std::function<void(double seconds)> onShown;

    void paint(juce::Graphics&) override;

private:
    // The thumbnail filling in while it reads the file.
    void changeListenerCallback(juce::ChangeBroadcaster*) override { repaint(); }
    void paintBands(juce::Graphics&, double from, double to) const;
    void paintGrid(juce::Graphics&, double from, double to) const;

    std::shared_ptr<const TrackBands> bands;
    std::vector<juce::Colour> colours;      // per block
    std::vector<juce::Colour> peakColours;  // per block
    std::vector<float> bodies;              // per block, 0 to 1
    juce::AudioThumbnail* thumbnail = nullptr;
    DeckGrid grid;
    double beatsShown = defaultBeatsShown;

    // The poll's position and rate, and what is left of the last correction.
    double anchorSeconds = 0.0;
    double anchorMs = 0.0;
    double rate = 0.0;
    double easeFrom = 0.0;  // seconds still to ease out, at anchorMs
    double easeMs = 0.0;
    double shown = 0.0;

    juce::VBlankAttachment vblank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CloseUpComponent)
};

}  // namespace quorvel
