/*
 * Draws a track's thumbnail with a playhead and a marker, and turns clicks into seconds. setFile
 * gives the thumbnail a source; as the thumbnail loads, it calls back through the change listener,
 * and each call repaints, so the picture fills in. Progress is kept as a fraction and the marker
 * in seconds, and both reach the screen through columnAt, whose mapping mouseDown reverses. While
 * the thumbnail has no length, paint shows a text instead and clicks do nothing.
 */
#include "ui/views/WaveformComponent.h"

#include "ui/theme/AmbrelColours.h"

namespace quorvel {

namespace {

constexpr int kSamplesPerThumbSample = 512;
// The waveform, the playhead and the marker keep this far from the sides;
// a click maps onto the same span.
constexpr int kSideInset = 4;
constexpr int kLineInset = 4;  // above and below the playhead and marker
constexpr int kWaveInset = 6;  // above and below the waveform

}  // namespace

WaveformComponent::WaveformComponent(juce::AudioFormatManager& formats, juce::AudioThumbnailCache& cache)
    : thumbnail(kSamplesPerThumbSample, formats, cache) {
    thumbnail.addChangeListener(this);
}

WaveformComponent::~WaveformComponent() { thumbnail.removeChangeListener(this); }

void WaveformComponent::setFile(const juce::File& newFile) {
    // The cache would give the same picture back; a file that never loaded
    // gets another try.
    const bool sameWaveform = newFile == file && thumbnail.getTotalLength() > 0.0;
    file = newFile;
    progress = 0.0;
    markerSeconds = -1.0;
    // The thumbnail takes ownership of the source, hence the bare new.
    if (!sameWaveform) thumbnail.setSource(new juce::FileInputSource(file));
    repaint();
}

void WaveformComponent::clear() {
    file = juce::File();
    thumbnail.clear();
    progress = 0.0;
    markerSeconds = -1.0;
    repaint();
}

void WaveformComponent::setProgress(double fraction) {
    progress = juce::jlimit(0.0, 1.0, fraction);
    repaint();
}

int WaveformComponent::columnAt(double fraction) const {
    return kSideInset + static_cast<int>((getWidth() - 2 * kSideInset) * fraction);
}

void WaveformComponent::paint(juce::Graphics& g) {
    g.setColour(AmbrelColours::surface);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 6.0f);

    const double length = thumbnail.getTotalLength();
    // This return also keeps the marker's division by length below from meeting zero.
    if (length <= 0.0) {
        g.setColour(AmbrelColours::textDim);
        g.setFont(juce::Font(13.0f));
        g.drawText("no waveform", getLocalBounds(), juce::Justification::centred);
        return;
    }

    g.setColour(AmbrelColours::accentDim);
    thumbnail.drawChannels(g, getLocalBounds().reduced(kSideInset, kWaveInset), 0.0, length, 1.0f);

    const float top = static_cast<float>(kLineInset);
    const float bottom = static_cast<float>(getHeight() - kLineInset);
    const float playheadX = static_cast<float>(columnAt(progress));
    g.setColour(AmbrelColours::accent);
    g.drawLine(playheadX, top, playheadX, bottom, 2.0f);

    if (markerSeconds >= 0.0) {
        const int markerX = columnAt(markerSeconds / length);
        g.setColour(AmbrelColours::textDim);
        g.drawVerticalLine(markerX, top, bottom);
        g.setFont(juce::Font(11.0f));
        g.drawText(juce::String(markerSeconds, 1) + "s", juce::Rectangle<int>(markerX + 4, kLineInset, 60, 14),
                   juce::Justification::topLeft, true);
    }
}

void WaveformComponent::mouseDown(const juce::MouseEvent& e) {
    const double length = thumbnail.getTotalLength();
    if (length <= 0.0) return;
    const int span = getWidth() - 2 * kSideInset;
    // A click in the side inset is held to the nearer end, and a width of 8 or less counts as the
    // start. With width 208, x = 54 gives 50 / 200 = 0.25.
    const double fraction =
        span > 0 ? juce::jlimit(0.0, 1.0, (e.position.x - kSideInset) / static_cast<double>(span)) : 0.0;
    markerSeconds = length * fraction;
    repaint();
    // Called last, so a listener that asks getMarkerSeconds gets the new place.
    if (onPositionClicked) onPositionClicked(markerSeconds);
}

void WaveformComponent::changeListenerCallback(juce::ChangeBroadcaster*) { repaint(); }

}  // namespace quorvel
