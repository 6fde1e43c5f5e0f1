/*
 * Turns a track record into the deck's text lines and decides when the waveform has to load a
 * file. setTrack stores the track's own line and tempo, then calls setHeardTempo, which composes
 * the visible info line from them and the last tempo heard. Either method can be called first,
 * since both inputs are kept.
 */
#include "ui/views/DeckComponent.h"

#include <cmath>

#include "ui/theme/AmbrelColours.h"
#include "ui/theme/Zh.h"

namespace quorvel {

namespace {

juce::String trackLineFor(const TrackMeta& track) {
    juce::String line = juce::String::fromUTF8(track.title.c_str());
    if (!track.artist.empty()) line << zh(" — ") << juce::String::fromUTF8(track.artist.c_str());
    return line;
}

// A missing file is reported before anything else, even for a measured track. Otherwise 128 BPM,
// key 8A and 215.34 seconds read as 128.00 BPM  ·  8A  ·  215.3s.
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
    for (juce::Component* c : std::initializer_list<juce::Component*>{&heading, &trackLine, &infoLine, &waveform})
        addAndMakeVisible(c);
    setTrack(nullptr, false);
}

void DeckComponent::setTrack(const TrackMeta* track, bool) {
    trackLine.setText(track != nullptr ? trackLineFor(*track) : zh("—"), juce::dontSendNotification);
    ownInfo = track != nullptr ? infoLineFor(*track) : juce::String();
    // Zero whenever the info line shows no tempo, so a valid tempo heard is then added to the
    // line.
    ownBpm = track != nullptr && track->measured && !track->missing ? track->bpm : 0.0;
    // Runs again with the stored value so that the new line gets the tempo heard at once.
    setHeardTempo(heardBpm);
    if (track == nullptr || track->missing) {
        waveform.clear();
        return;
    }
    // The same track again (its record changed, or playback paused) keeps
    // its playhead and the marker the user clicked.
    const juce::File file(juce::String::fromUTF8(track->id.c_str()));
    // A file whose thumbnail has no length is loaded again even when the path is the same, so a
    // track can appear once its file is back.
    if (file != waveform.getFile() || waveform.getThumbnail().getTotalLength() <= 0.0) waveform.setFile(file);
}

// Two decimals, as the track's own tempo is shown: a glide moves the
// figure beat by beat.
void DeckComponent::setHeardTempo(double bpm) {
    // Zero, negative, infinite and NaN values all become 0, which means none shown.
    heardBpm = bpm > 0.0 && std::isfinite(bpm) ? bpm : 0.0;
    juce::String line = ownInfo;
    // The limit is half of the last decimal shown: against 128.00, a tempo of 128.004 adds nothing
    // and 128.01 does.
    if (heardBpm > 0.0 && ownInfo.isNotEmpty() && std::abs(heardBpm - ownBpm) >= 0.005)
        line << zh("  ·  正以 ") << juce::String(heardBpm, 2) << zh(" BPM 播放");
    if (line != infoLine.getText()) infoLine.setText(line, juce::dontSendNotification);
}

void DeckComponent::resized() {
    auto area = getLocalBounds().reduced(8);
    heading.setBounds(area.removeFromTop(16));
    trackLine.setBounds(area.removeFromTop(24));
    infoLine.setBounds(area.removeFromTop(18));
    area.removeFromTop(4);
    waveform.setBounds(area);
}

}  // namespace quorvel
