/*
 * Shows one deck by joining a track's stored record, given through `setTrack`, with the playback
 * positions given through `setReading`. A reading goes to the close-up, which moves the position
 * on between readings and reports it to `shownAt`; the time text, the waveform's playhead and the
 * transition boxes are all set there, so they agree on one position. An empty `shownIdentity`
 * means that no usable track is shown, and `setBands`, `previewCalibration` and `shownAt` then
 * return at once.
 */
#include "ui/views/DeckComponent.h"

#include <cmath>

#include "ui/theme/AmbrelColours.h"
#include "ui/theme/Zh.h"

namespace quorvel {

namespace {

// Below this the waveform and the close-up stand side by side.
constexpr int kStackedWavesHeight = 90;

juce::String trackLineFor(const TrackMeta& track) {
    juce::String line = juce::String::fromUTF8(track.title.c_str());
    if (!track.artist.empty()) line << zh(" — ") << juce::String::fromUTF8(track.artist.c_str());
    return line;
}

// Missing is tested before measured, so an absent file says so even if its figures are known. A
// measured track of 128 BPM in 8A lasting 215.3 seconds gives "128.00 BPM  ·  8A  ·  215.3s".
juce::String infoLineFor(const TrackMeta& track) {
    if (track.missing) return zh("不在本机 — 重新导入同名文件后恢复");
    if (!track.measured) return zh("未测量 — 走纯淡化");
    return juce::String(track.bpm, 2) + zh(" BPM  ·  ") + juce::String::fromUTF8(track.camelot.c_str()) + zh("  ·  ") +
           juce::String(track.duration, 1) + "s";
}

}  // namespace

DeckComponent::DeckComponent(const juce::String& title, juce::AudioFormatManager& formats,
                             juce::AudioThumbnailCache& cache)
    : waveform(formats, cache) {
    heading.setText(title, juce::dontSendNotification);
    heading.setFont(juce::Font(12.0f, juce::Font::bold));
    heading.setColour(juce::Label::textColourId, AmbrelColours::accent);
    trackLine.setFont(juce::Font(17.0f, juce::Font::bold));
    infoLine.setFont(juce::Font(13.0f));
    infoLine.setColour(juce::Label::textColourId, AmbrelColours::textDim);
    timeLine.setFont(juce::Font(14.0f, juce::Font::bold));
    // The close-up only borrows the thumbnail. `waveform` is declared before `closeUp` and so
    // destroyed after it, which keeps the pointer valid for the close-up's whole life.
    closeUp.setThumbnail(&waveform.getThumbnail());
    closeUp.onShown = [this](double seconds) { shownAt(seconds); };
    for (juce::Component* c : std::initializer_list<juce::Component*>{&heading, &trackLine, &infoLine, &timeLine,
                                                                      &transitionLine, &waveform, &closeUp})
        addAndMakeVisible(c);
    setTrack(nullptr, false);
}

// The text lines are set before the early return, so a missing track still shows its title and the
// reason, while its picture, grid, time and transition are cleared like those of an empty deck.
void DeckComponent::setTrack(const TrackMeta* track, bool, std::shared_ptr<const TrackBands> bands,
                             bool bandsComing) {
    trackLine.setText(track != nullptr ? trackLineFor(*track) : zh("—"), juce::dontSendNotification);
    ownInfo = track != nullptr ? infoLineFor(*track) : juce::String();
    ownBpm = track != nullptr && track->measured && !track->missing ? track->bpm : 0.0;
    // The tempo heard has not changed, but the info line has to be built again from the new
    // `ownInfo`.
    setHeardTempo(heardBpm);
    if (track == nullptr || track->missing) {
        waveform.clear();
        closeUp.clear();
        shownIdentity.clear();
        record = kelvo::TrackFeatures();
        duration = 0.0;
        reading = DeckReading();
        timeLine.setText({}, juce::dontSendNotification);
        transitionLine.set({}, 0, 0.0);
        return;
    }
    // Has to be compared before the next line overwrites the identity; the result decides at the
    // end whether the position starts again.
    const bool sameTrack = track->identity() == shownIdentity;
    shownIdentity = track->identity();
    record = track->features;
    duration = track->duration;
    // The same track again (its record changed, or playback paused) keeps
    // its playhead and the marker the user clicked.
    const juce::File file(juce::String::fromUTF8(track->id.c_str()));
    // True when the waveform has bands, waits for them or has thumbnail data. With none of these
    // the file is set again even if it is the same one, as there is no picture to keep.
    const bool pictured =
        waveform.hasBands() || waveform.awaitsBands() || waveform.getThumbnail().getTotalLength() > 0.0;
    if (file != waveform.getFile() || !pictured) {
        waveform.setFile(file, bands, bandsComing);
    } else if (bands != nullptr) {
        waveform.setBands(bands);
    }
    closeUp.setBands(std::move(bands));
    const DeckGrid grid = track->measured ? DeckGrid::of(record) : DeckGrid();
    waveform.setGrid(grid);
    closeUp.setGrid(grid);
    // The same track keeps its place; another starts at its beginning.
    if (!sameTrack) setReading(DeckReading());
}

void DeckComponent::setBands(std::shared_ptr<const TrackBands> bands) {
    if (shownIdentity.empty()) return;
    waveform.setBands(bands);
    closeUp.setBands(std::move(bands));
}

// Two decimals, as the track's own tempo is shown: a glide moves the
// figure beat by beat.
void DeckComponent::setHeardTempo(double bpm) {
    // Zero, negative, infinite and NaN tempos all become 0, which stands for no tempo heard.
    heardBpm = bpm > 0.0 && std::isfinite(bpm) ? bpm : 0.0;
    juce::String line = ownInfo;
    // 0.005 is half of the last decimal shown: beside a track's own 128.00, a heard 128.004 is
    // left out and 128.01 is added. An unmeasured track has `ownBpm` 0, so its heard tempo is
    // added too.
    if (heardBpm > 0.0 && ownInfo.isNotEmpty() && std::abs(heardBpm - ownBpm) >= 0.005)
        line << zh("  ·  正以 ") << juce::String(heardBpm, 2) << zh(" BPM 播放");
    if (line != infoLine.getText()) infoLine.setText(line, juce::dontSendNotification);
}

// Only the two drawn grids change. `record` keeps its stored calibration, so successive previews
// each start from the same data and do not add up.
void DeckComponent::previewCalibration(const kelvo::Calibration& calibration) {
    if (shownIdentity.empty() || !record.measured()) return;
    const DeckGrid grid = DeckGrid::of(record, calibration);
    waveform.setGrid(grid);
    closeUp.setGrid(grid);
}

void DeckComponent::setReading(const DeckReading& newReading) {
    reading = newReading;
    closeUp.setHeard(reading.seconds, reading.rate, reading.atMs);
    // The close-up may still be easing towards the new reading, so its own position is used, not
    // `reading.seconds`. The direct call also brings a changed transition to the screen without
    // waiting for a frame.
    shownAt(closeUp.getShownSeconds());
}

void DeckComponent::shownAt(double seconds) {
    if (shownIdentity.empty()) return;
    const juce::String text = timeTextAt(seconds, duration);
    if (text != timeLine.getText()) timeLine.setText(text, juce::dontSendNotification);
    if (duration > 0.0) waveform.setProgress(seconds / duration);
    double share = reading.windowShare;
    // Dividing the track seconds passed by the rate gives real seconds. From a reading at 60 s
    // with rate 1.05, share 0.5 and 0.02 per second, a shown position of 61.05 s is one second
    // later, so the share is 0.52. The limit below holds it within the window when the position
    // runs past its end.
    if (reading.rate > 0.0) share += (seconds - reading.seconds) / reading.rate * reading.windowSharePerSecond;
    transitionLine.set(reading.transitionKind, reading.windowBeats, juce::jlimit(0.0, 1.0, share));
}

juce::String DeckComponent::minutesAndSeconds(double seconds) {
    // NaN, infinite and negative times read as 0:00. Rounding down means that 59.9 is still 0:59.
    const auto whole = static_cast<long long>(std::floor(std::max(0.0, std::isfinite(seconds) ? seconds : 0.0)));
    return juce::String(whole / 60) + ":" + juce::String(whole % 60).paddedLeft('0', 2);
}

juce::String DeckComponent::timeTextAt(double seconds, double trackDuration) {
    return zh("已播 ") + minutesAndSeconds(seconds) + zh("  ·  剩余 ") +
           minutesAndSeconds(std::max(0.0, trackDuration - std::max(0.0, seconds)));
}

void DeckComponent::TransitionLine::set(const juce::String& newKind, int newBeats, double newShare) {
    // Drawn in boxes of a whole beat: a share that fills no new box changes nothing.
    const auto filled = [](int n, double s) { return static_cast<int>(std::floor(n * s + 1e-9)); };
    // With 32 beats, shares of 0.50 and 0.52 both fill 16 boxes, so only the number is stored. The
    // 1e-9 keeps a share meant to land on a whole beat from being rounded down to the one before.
    if (newKind == kind && newBeats == beats && filled(beats, share) == filled(newBeats, newShare)) {
        share = newShare;
        return;
    }
    kind = newKind;
    beats = newBeats;
    share = newShare;
    repaint();
}

juce::String DeckComponent::TransitionLine::getText() const {
    if (kind.isEmpty()) return {};
    const int heard = juce::jmin(beats, static_cast<int>(std::floor(beats * share + 1e-9)));
    return zh("过渡 ") + kind + "  " + juce::String(heard) + "/" + juce::String(beats) + zh(" 拍");
}

void DeckComponent::TransitionLine::paint(juce::Graphics& g) {
    if (kind.isEmpty()) return;
    g.setFont(juce::Font(12.0f));
    g.setColour(AmbrelColours::accent);
    const juce::String text = getText();
    const int textWidth = juce::roundToInt(g.getCurrentFont().getStringWidthFloat(text)) + 8;
    auto area = getLocalBounds();
    g.drawText(text, area.removeFromLeft(textWidth), juce::Justification::centredLeft, false);
    if (beats <= 0 || area.getWidth() <= 0) return;
    // A gap of 2 pixels per box is taken off first: 32 beats in 320 pixels leave (320 - 64) / 32 =
    // 8 pixels a box. Below 2 pixels no boxes are drawn and the text stands alone.
    const float box = juce::jmin(12.0f, (area.getWidth() - 2.0f * beats) / beats);
    if (box < 2.0f) return;
    const int heard = static_cast<int>(std::floor(beats * share + 1e-9));
    const float y = area.getCentreY() - 4.0f;
    for (int i = 0; i < beats; ++i) {
        const juce::Rectangle<float> r(area.getX() + i * (box + 2.0f), y, box, 8.0f);
        g.setColour(i < heard ? AmbrelColours::accent : AmbrelColours::line);
        g.fillRoundedRectangle(r, 2.0f);
    }
}

void DeckComponent::resized() {
    auto area = getLocalBounds().reduced(8);
    heading.setBounds(area.removeFromTop(16));
    trackLine.setBounds(area.removeFromTop(24));
    infoLine.setBounds(area.removeFromTop(18));
    auto readout = area.removeFromTop(18);
    timeLine.setBounds(readout.removeFromLeft(juce::jmin(readout.getWidth(), 210)));
    transitionLine.setBounds(readout);
    area.removeFromTop(4);
    // Margins and text lines take 96 pixels, so stacking begins at a component height of 186. The
    // 90 pixels left then split into 32 for the waveform, a gap of 4 and 54 for the close-up.
    if (area.getHeight() >= kStackedWavesHeight) {
        waveform.setBounds(area.removeFromTop(area.getHeight() * 36 / 100));
        area.removeFromTop(4);
        closeUp.setBounds(area);
    } else {
        waveform.setBounds(area.removeFromLeft(area.getWidth() * 40 / 100));
        area.removeFromLeft(6);
        closeUp.setBounds(area);
    }
}

}  // namespace quorvel
