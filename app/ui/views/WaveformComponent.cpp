/*
 * Draws a whole track as one strip and turns a click on it into a time. The picture has two
 * sources: band levels, rendered once into an image that later paints only copy, or the thumbnail,
 * which reads the audio file itself and asks for repaints through change messages. lengthSeconds
 * chooses between them, and its result scales the grid, the marker and the clicks; zero means no
 * picture, so paint shows a text and mouseDown ignores the click. The playhead is kept as a
 * fraction of the track, the marker in seconds.
 */
#include "ui/views/WaveformComponent.h"

#include <algorithm>
#include <cmath>

#include "ui/theme/AmbrelColours.h"
#include "ui/views/WaveformPalette.h"

namespace quorvel {

namespace {

constexpr int kSamplesPerThumbSample = 512;
// The waveform, the playhead and the marker keep this far from the sides;
// a click maps onto the same span.
constexpr int kSideInset = 4;
constexpr int kLineInset = 4;  // above and below the playhead and marker
constexpr int kWaveInset = 6;  // above and below the waveform
// The grid on the whole track: bars only where they stand this far apart,
// else every fourth bar, so the lines never fill the picture.
constexpr float kFewestPixelsPerLine = 5.0f;

}  // namespace

WaveformComponent::WaveformComponent(juce::AudioFormatManager& formats, juce::AudioThumbnailCache& cache)
    : thumbnail(kSamplesPerThumbSample, formats, cache) {
    thumbnail.addChangeListener(this);
}

WaveformComponent::~WaveformComponent() { thumbnail.removeChangeListener(this); }

void WaveformComponent::setFile(const juce::File& newFile, std::shared_ptr<const TrackBands> knownBands,
                                bool bandsComing) {
    // The cache would give the same picture back; a file that never loaded
    // gets another try. With its bands known, the file is not read at all.
    const bool sameWaveform = newFile == file && thumbnail.getTotalLength() > 0.0;
    // Assigned only now, because sameWaveform had to compare with the file shown before.
    file = newFile;
    progress = 0.0;
    markerSeconds = -1.0;
    // A thumbnail that already shows this file is kept as the picture, so nothing is awaited then
    // even if bands are coming.
    bandsAwaited = knownBands == nullptr && bandsComing && !sameWaveform;
    if (knownBands != nullptr || bandsAwaited) {
        // Clearing brings the thumbnail's length to zero, so until the bands arrive lengthSeconds
        // reports no picture and clicks are ignored.
        thumbnail.clear();
    } else if (!sameWaveform) {
        // The thumbnail takes ownership of the source.
        thumbnail.setSource(new juce::FileInputSource(file));
    }
    // With the old bands dropped first, setBands sees any non-null argument as new and discards
    // the image. A null one returns early there; the old image may stay, since paint uses it only
    // while there are bands.
    bands = nullptr;
    setBands(std::move(knownBands));
    repaint();
}

void WaveformComponent::readFileForPicture() {
    // A call that comes after the bands arrived, after clear, or a second time finds nothing
    // awaited and leaves the picture alone.
    if (!awaitsBands() || file == juce::File()) return;
    bandsAwaited = false;
    thumbnail.setSource(new juce::FileInputSource(file));
    repaint();
}

void WaveformComponent::clear() {
    bandsAwaited = false;
    file = juce::File();
    thumbnail.clear();
    progress = 0.0;
    markerSeconds = -1.0;
    bands = nullptr;
    bandsImage = juce::Image();
    grid = DeckGrid();
    repaint();
}

void WaveformComponent::setProgress(double fraction) {
    // NaN and infinities become 0 before they can reach the cast to int in columnAt. With a width
    // of 808 the span is 800: going from 0.5 to 0.5005 stays in column 404 and paints nothing,
    // while 0.502 falls in column 405 and repaints.
    const double held = juce::jlimit(0.0, 1.0, std::isfinite(fraction) ? fraction : 0.0);
    const bool moved = columnAt(held) != columnAt(progress);
    progress = held;
    if (moved) repaint();
}

void WaveformComponent::setBands(std::shared_ptr<const TrackBands> newBands) {
    // Compared by pointer, not by content: changed levels need a new object to be shown.
    if (newBands == bands) return;
    bands = std::move(newBands);
    bandsImage = juce::Image();
    repaint();
}

void WaveformComponent::setGrid(const DeckGrid& newGrid) {
    if (newGrid == grid) return;
    grid = newGrid;
    repaint();
}

double WaveformComponent::lengthSeconds() const {
    // Bands without blocks count as none, the same test as in paint, so the length and the picture
    // come from one source.
    return bands != nullptr && !bands->empty() ? bands->seconds() : thumbnail.getTotalLength();
}

// Each column the loudest peak under it, coloured by the mean of its blocks'
// band levels: once per track and size, not per frame.
void WaveformComponent::renderBandsImage() {
    bandsImage = juce::Image(juce::Image::ARGB, juce::jmax(1, getWidth()), juce::jmax(1, getHeight()), true);
    juce::Graphics g(bandsImage);
    const int span = getWidth() - 2 * kSideInset;
    const auto count = static_cast<double>(bands->blocks());
    if (span <= 0 || count <= 0) return;
    const float middle = getHeight() * 0.5f;
    const float half = juce::jmax(0.0f, middle - kWaveInset);
    for (int x = 0; x < span; ++x) {
        // Blocks are shared out by proportion, at least one to a column. 1000 blocks on 400
        // columns give column 0 the blocks 0 and 1 and column 1 the blocks 2 to 4; 100 blocks on
        // 400 columns give columns 0 to 3 block 0 each.
        const auto i0 = static_cast<size_t>(count * x / span);
        const auto i1 = std::max(i0 + 1, static_cast<size_t>(count * (x + 1) / span));
        std::uint8_t peak = 0;
        // The three band sums go to colourOf undivided, as it depends only on their ratios. body
        // is a height, so it is divided by n below.
        float low = 0.0f, mid = 0.0f, high = 0.0f, body = 0.0f;
        size_t n = 0;
        for (size_t i = i0; i < i1 && i < bands->blocks(); ++i, ++n) {
            peak = std::max(peak, bands->peak[i]);
            low += TrackBands::levelOf(bands->low[i]);
            mid += TrackBands::levelOf(bands->mid[i]);
            high += TrackBands::levelOf(bands->high[i]);
            body += WaveformPalette::bodyOf(*bands, i);
        }
        const float h = peak / 255.0f * half;
        const int top = juce::roundToInt(middle - h), bottom = juce::roundToInt(middle + h);
        if (bottom <= top) continue;
        // The peaks sunk towards the surface behind the body, as the close-up draws them.
        const juce::Colour colour = WaveformPalette::colourOf(low, mid, high);
        g.setColour(colour.interpolatedWith(AmbrelColours::surface, 0.55f));
        g.fillRect(kSideInset + x, top, 1, bottom - top);
        // Held to the peak's height, so the bright body never sticks out of the sunken peak: a
        // mean body of 0.6 under a peak byte of 128 is drawn at 0.502 of the half height.
        const float b = std::min(h, n > 0 ? body / n * half : 0.0f);
        const int bodyTop = juce::roundToInt(middle - b), bodyBottom = juce::roundToInt(middle + b);
        if (bodyBottom <= bodyTop) continue;
        g.setColour(colour);
        g.fillRect(kSideInset + x, bodyTop, 1, bodyBottom - bodyTop);
    }
}

void WaveformComponent::paintGrid(juce::Graphics& g, double length) const {
    if (!grid.hasBeats() || length <= 0.0) return;
    const int span = getWidth() - 2 * kSideInset;
    const auto xOfSeconds = [&](double seconds) { return kSideInset + static_cast<float>(span * seconds / length); };
    const float barPixels = static_cast<float>(span * grid.beatSeconds() * DeckGrid::beatsPerBar / length);
    // Bars of 2 s in a 400 s track on 800 columns are 4 pixels wide, under the limit, so a line
    // stands at every fourth bar, 16 pixels apart.
    const int beatsPerLine = DeckGrid::beatsPerBar * (barPixels >= kFewestPixelsPerLine ? 1 : 4);
    const float top = static_cast<float>(kLineInset), bottom = static_cast<float>(getHeight() - kLineInset);
    const int last = static_cast<int>(std::floor(grid.beatAt(length)));
    g.setColour(juce::Colours::white.withAlpha(0.13f));
    // Runs over the beats that lie within the track. Lines are counted from the downbeat in both
    // directions: with downbeat 1 and 16 beats to a line, beats -15, 1 and 17 get one.
    for (int beat = static_cast<int>(std::ceil(grid.beatAt(0.0))); beat <= last; ++beat)
        if (((beat - grid.downbeatBeat) % beatsPerLine + beatsPerLine) % beatsPerLine == 0)
            g.drawVerticalLine(juce::roundToInt(xOfSeconds(grid.secondsOfBeat(beat))), top, bottom);
    g.setColour(AmbrelColours::warn.withAlpha(0.45f));
    for (int beat : grid.sectionStarts)
        g.drawVerticalLine(juce::roundToInt(xOfSeconds(grid.secondsOfBeat(beat))), top, bottom);

    // The points the mix enters and leaves the track: a line and a flag.
    const auto mark = [&](int beat, juce::Colour colour, bool flagRight) {
        const float x = static_cast<float>(juce::roundToInt(xOfSeconds(grid.secondsOfBeat(beat))));
        g.setColour(colour);
        g.fillRect(x, 0.0f, 2.0f, static_cast<float>(getHeight()));
        juce::Path flag;
        // The flag starts at the outer edge of the two-pixel line: the right edge at x + 2, or the
        // left edge at x.
        const float w = flagRight ? 7.0f : -7.0f, tipX = flagRight ? x + 2.0f : x;
        flag.addTriangle(tipX, 0.0f, tipX + w, 0.0f, tipX, 7.0f);
        g.fillPath(flag);
    };
    // A beat of 0 or below gets no mark.
    if (grid.mixInBeat > 0) mark(grid.mixInBeat, mixInColour, true);
    if (grid.mixOutBeat > 0) mark(grid.mixOutBeat, mixOutColour, false);
}

int WaveformComponent::columnAt(double fraction) const {
    // For a width of 808, fraction 0 gives column 4 and fraction 1 gives 804, just past the last
    // waveform column.
    return kSideInset + static_cast<int>((getWidth() - 2 * kSideInset) * fraction);
}

void WaveformComponent::paint(juce::Graphics& g) {
    g.setColour(AmbrelColours::surface);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 6.0f);

    const double length = lengthSeconds();
    if (length <= 0.0) {
        g.setColour(AmbrelColours::textDim);
        g.setFont(juce::Font(13.0f));
        g.drawText("no waveform", getLocalBounds(), juce::Justification::centred);
        return;
    }

    if (bands != nullptr && !bands->empty()) {
        // setBands leaves an image of size zero, so new bands and a resize both show up here as a
        // size mismatch, and rendering waits until a paint needs it.
        if (bandsImage.getWidth() != getWidth() || bandsImage.getHeight() != getHeight()) renderBandsImage();
        g.drawImageAt(bandsImage, 0, 0);
        // What has been heard sinks back: the playhead and what is left read at once.
        g.setColour(AmbrelColours::background.withAlpha(0.5f));
        g.fillRect(kSideInset, 0, columnAt(progress) - kSideInset, getHeight());
    } else {
        g.setColour(AmbrelColours::accentDim);
        thumbnail.drawChannels(g, getLocalBounds().reduced(kSideInset, kWaveInset), 0.0, length, 1.0f);
    }
    // Drawn after the shading, so grid lines and mix points keep their strength in the part
    // already heard.
    paintGrid(g, length);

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
    const double length = lengthSeconds();
    if (length <= 0.0) return;
    const int span = getWidth() - 2 * kSideInset;
    // Clicks in the side insets count as the start or the end. At a width of 808, x = 404 gives
    // 0.5, which is 100 s in a 200 s track.
    const double fraction =
        span > 0 ? juce::jlimit(0.0, 1.0, (e.position.x - kSideInset) / static_cast<double>(span)) : 0.0;
    markerSeconds = length * fraction;
    repaint();
    // Called last, so a listener that asks for the marker gets the new one.
    if (onPositionClicked) onPositionClicked(markerSeconds);
}

// The thumbnail sends this as it reads, so its waveform grows on screen while the file loads.
void WaveformComponent::changeListenerCallback(juce::ChangeBroadcaster*) { repaint(); }

}  // namespace quorvel
