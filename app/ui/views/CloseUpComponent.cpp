#include "ui/views/CloseUpComponent.h"

#include <algorithm>
#include <cmath>

#include "ui/theme/AmbrelColours.h"
#include "ui/views/WaveformPalette.h"

namespace quorvel {

namespace {

// Above and below the waveform: the grid's ticks stand there, readable
// however loud the track.
constexpr int kWaveInset = 6;
constexpr int kBeatTick = 3;
// However small a correction, it is spread over this long at least, and
// never so fast that the picture runs at less than half its speed or more
// than half again.
constexpr double kShortestEaseMs = 300.0;
constexpr double kEaseShare = 0.5;

}  // namespace

CloseUpComponent::CloseUpComponent()
    : vblank(this, [this] { showAt(juce::Time::getMillisecondCounterHiRes()); }) {
    setOpaque(false);
    setInterceptsMouseClicks(false, false);
}

void CloseUpComponent::setBands(std::shared_ptr<const TrackBands> newBands) {
    if (newBands == bands) return;
    bands = std::move(newBands);
    colours = bands != nullptr ? WaveformPalette::blockColours(*bands) : std::vector<juce::Colour>();
    // The peaks behind the body, the same colour sunk towards the surface.
    peakColours.clear();
    bodies.clear();
    if (bands != nullptr)
        for (size_t i = 0; i < colours.size(); ++i) {
            peakColours.push_back(colours[i].interpolatedWith(AmbrelColours::surface, 0.55f));
            bodies.push_back(WaveformPalette::bodyOf(*bands, i));
        }
    repaint();
}

CloseUpComponent::~CloseUpComponent() {
    if (thumbnail != nullptr) thumbnail->removeChangeListener(this);
}

void CloseUpComponent::setThumbnail(juce::AudioThumbnail* fallback) {
    if (thumbnail != nullptr) thumbnail->removeChangeListener(this);
    thumbnail = fallback;
    if (thumbnail != nullptr) thumbnail->addChangeListener(this);
    repaint();
}

void CloseUpComponent::setGrid(const DeckGrid& newGrid) {
    if (newGrid == grid) return;
    grid = newGrid;
    repaint();
}

void CloseUpComponent::setBeatsShown(double beats) {
    beatsShown = juce::jlimit(2.0, 64.0, beats);
    repaint();
}

void CloseUpComponent::clear() {
    setBands(nullptr);
    setGrid(DeckGrid());
    anchorSeconds = anchorMs = rate = easeFrom = easeMs = shown = 0.0;
    repaint();
}

double CloseUpComponent::secondsAt(double ms) const {
    const double since = std::max(0.0, ms - anchorMs);
    const double truth = anchorSeconds + since / 1000.0 * rate;
    const double left = easeMs > 0.0 ? easeFrom * std::max(0.0, 1.0 - since / easeMs) : 0.0;
    return truth - left;
}

void CloseUpComponent::setHeard(double seconds, double newRate, double atMs) {
    const double before = secondsAt(atMs);
    const double error = seconds - before;
    const bool moving = rate > 0.0 && newRate > 0.0;
    anchorSeconds = seconds;
    anchorMs = atMs;
    rate = std::max(0.0, newRate);
    if (moving && std::abs(error) < largestEasedSeconds) {
        easeFrom = error;
        easeMs = std::max(kShortestEaseMs, std::abs(error) / (kEaseShare * rate) * 1000.0);
    } else {
        easeFrom = easeMs = 0.0;
    }
    showAt(atMs);
}

void CloseUpComponent::showAt(double ms) {
    const double now = secondsAt(ms);
    if (now == shown) return;
    shown = now;
    repaint();
    if (onShown) onShown(shown);
}

double CloseUpComponent::spanSeconds() const {
    return grid.hasBeats() ? beatsShown * grid.beatSeconds() : ungriddedSpanSeconds;
}

float CloseUpComponent::xOf(double seconds) const {
    return static_cast<float>(getWidth() * 0.5 + (seconds - shown) * getWidth() / spanSeconds());
}

void CloseUpComponent::paint(juce::Graphics& g) {
    g.setColour(AmbrelColours::surface);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 6.0f);
    const double span = spanSeconds();
    const double from = shown - span / 2.0, to = shown + span / 2.0;

    if (bands != nullptr && !bands->empty()) {
        paintBands(g, from, to);
    } else if (thumbnail != nullptr && thumbnail->isFullyLoaded() && thumbnail->getTotalLength() > 0.0) {
        // Only once it is read whole: while it fills in, drawing a span of it
        // costs a frame many milliseconds, and the bands are on their way.
        // Only the part of the view the track covers: the thumbnail would
        // stretch a span that starts before zero.
        const double start = std::max(0.0, from), end = std::min(thumbnail->getTotalLength(), to);
        if (end > start) {
            const int x0 = juce::roundToInt(xOf(start)), x1 = juce::roundToInt(xOf(end));
            g.setColour(fallbackColour);
            thumbnail->drawChannels(g, juce::Rectangle<int>(x0, kWaveInset, x1 - x0, getHeight() - 2 * kWaveInset),
                                    start, end, 1.0f);
        }
    }
    paintGrid(g, from, to);

    // Edged in the background's colour, so it stands out of any waveform.
    g.setColour(AmbrelColours::background);
    g.fillRect(getWidth() / 2 - 2, 0, 4, getHeight());
    g.setColour(AmbrelColours::accent);
    g.fillRect(getWidth() / 2 - 1, 0, 2, getHeight());
}

// One column per pixel: the loudest block under it, its peak sunk in the
// background and its body in its colour. Zoomed in past a block a pixel,
// neighbouring columns share a block.
void CloseUpComponent::paintBands(juce::Graphics& g, double from, double to) const {
    const int width = getWidth();
    if (width <= 0) return;
    const double blockSeconds = bands->blockSeconds();
    const double blocksPerPixel = (to - from) / width / blockSeconds;
    const double firstBlock = from / blockSeconds;
    const auto count = static_cast<long>(bands->blocks());
    const float middle = getHeight() * 0.5f;
    const float half = std::max(0.0f, middle - kWaveInset);
    juce::Colour current = juce::Colours::transparentBlack;
    for (int x = 0; x < width; ++x) {
        const double b0 = firstBlock + x * blocksPerPixel;
        const double b1 = b0 + blocksPerPixel;
        if (b1 <= 0.0 || b0 >= static_cast<double>(count)) continue;
        const long i0 = std::max(0L, static_cast<long>(std::floor(b0)));
        const long i1 = std::min(count, std::max(i0 + 1, static_cast<long>(std::ceil(b1))));
        long loudest = i0;
        for (long i = i0 + 1; i < i1; ++i)
            if (bands->peak[static_cast<size_t>(i)] > bands->peak[static_cast<size_t>(loudest)]) loudest = i;
        const auto block = static_cast<size_t>(loudest);
        const float h = bands->peak[block] / 255.0f * half;
        const int top = juce::roundToInt(middle - h), bottom = juce::roundToInt(middle + h);
        if (bottom <= top) continue;
        if (peakColours[block] != current) g.setColour(current = peakColours[block]);
        g.fillRect(x, top, 1, bottom - top);
        const float b = std::min(h, bodies[block] * half);
        const int bodyTop = juce::roundToInt(middle - b), bodyBottom = juce::roundToInt(middle + b);
        if (bodyBottom <= bodyTop) continue;
        g.setColour(current = colours[block]);
        g.fillRect(x, bodyTop, 1, bodyBottom - bodyTop);
    }
}

void CloseUpComponent::paintGrid(juce::Graphics& g, double from, double to) const {
    if (!grid.hasBeats()) return;
    const int first = static_cast<int>(std::ceil(grid.beatAt(std::max(0.0, from))));
    const int last = static_cast<int>(std::floor(grid.beatAt(to)));
    for (int beat = first; beat <= last; ++beat) {
        const int x = juce::roundToInt(xOf(grid.secondsOfBeat(beat)));
        const bool section = grid.isSectionStart(beat), downbeat = grid.isDownbeat(beat);
        const int width = section || downbeat ? 2 : 1;
        g.setColour(section ? sectionColour : downbeat ? downbeatColour : beatColour);
        g.fillRect(x, 0, width, getHeight());
        // The ticks in the margins: a bar's full, a beat's short.
        const int tick = section || downbeat ? kWaveInset : kBeatTick;
        g.fillRect(x - 1, 0, width + 2, tick);
        g.fillRect(x - 1, getHeight() - tick, width + 2, tick);
    }
}

}  // namespace quorvel
