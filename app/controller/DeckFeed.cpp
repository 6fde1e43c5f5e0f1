/*
 * Turns each playback snapshot into a position, rate and transition window for two decks, and
 * passes finished waveform bands and an unapplied calibration to whichever deck shows the matching
 * track. A poll enters through follow, which builds the readings with the two static functions and
 * then puts the preview back on top. Band results arrive separately, through callbacks set in the
 * constructor. The previewed identity and calibration are kept between polls until another track
 * is selected.
 */
#include "controller/DeckFeed.h"

#include <algorithm>

#include "kelvo/engine_rate.h"

namespace quorvel {

namespace {

juce::File fileOf(const TrackMeta& track) { return juce::File(juce::String::fromUTF8(track.id.c_str())); }
// A track whose file there is to draw.
bool hasFile(const TrackMeta* track) { return track != nullptr && !track->missing && !track->id.empty(); }

// The window heard, when the heard frame lies in one.
void addWindow(const PlaybackState& s, bool playing, DeckReading& r) {
    // No window leaves these fields at their defaults and keeps zero out of the divisions below.
    if (s.windowFrames <= 0) return;
    r.transitionKind = s.lastTransition;
    r.windowBeats = s.lastWindowBeats;
    // A quarter of the window's frames past its first beat gives 0.25; a heard frame outside the
    // window is clamped to 0 or 1.
    r.windowShare = juce::jlimit(0.0, 1.0, (s.heardFrame - static_cast<double>(s.beatFrame)) / s.windowFrames);
    r.windowSharePerSecond = playing ? kelvo::kEngineRate / static_cast<double>(s.windowFrames) : 0.0;
}

}  // namespace

DeckFeed::DeckFeed(DeckComponent& now, DeckComponent& next, DecodeFile decode, juce::File bandsFolder)
    : nowDeck(now), nextDeck(next), store(std::move(decode), std::move(bandsFolder)) {
    // The callbacks hold `this` and look up the decks when they fire, so a result reaches the deck
    // showing that file then, or neither if both have moved on.
    store.onReady = [this](const juce::File& file) {
        forDecksShowing(file, [&](DeckComponent& deck) { deck.setBands(store.bandsOf(file)); });
    };
    store.onUnmeasurable = [this](const juce::File& file) {
        forDecksShowing(file, [](DeckComponent& deck) { deck.bandsUnavailable(); });
    };
}

void DeckFeed::forDecksShowing(const juce::File& file, const std::function<void(DeckComponent&)>& action) {
    for (DeckComponent* deck : {&nowDeck, &nextDeck})
        if (juce::File(juce::String::fromUTF8(deck->getTrackIdentity().c_str())) == file) action(*deck);
}

bool DeckFeed::bandsComing(const TrackMeta* track) const {
    return hasFile(track) && store.isMeasuring(fileOf(*track));
}

std::shared_ptr<const TrackBands> DeckFeed::bandsFor(const TrackMeta* track) {
    return hasFile(track) ? store.bandsOf(fileOf(*track)) : nullptr;
}

DeckReading DeckFeed::readingOfHeard(const PlaybackState& s, const TrackMeta& track, bool playing, double nowMs) {
    DeckReading r;
    r.atMs = nowMs;
    const kelvo::BeatGrid grid = track.features.grid();
    if (track.measured && grid.bpm > 0.0 && s.masterBpm > 0.0) {
        // The beat heard and how far into it (inside a window, from its
        // first beat on), at the tempo heard.
        const double framesPerBeat = 60.0 / s.masterBpm * kelvo::kEngineRate;
        // At a master tempo of 120, a quarter second past beat 32 is beat 32.5; on a 125 bpm grid
        // starting at 0.2 s that is 0.2 + 15.6 = 15.8 s, running at a rate of 0.96.
        const double beats = s.beat + (s.heardFrame - static_cast<double>(s.beatFrame)) / framesPerBeat;
        r.seconds = grid.first_beat_s + beats * 60.0 / grid.bpm;
        r.rate = playing ? s.masterBpm / grid.bpm : 0.0;
    } else {
        r.seconds = std::max(0.0, s.heardFrame - static_cast<double>(s.legStartFrame)) / kelvo::kEngineRate;
        r.rate = playing ? 1.0 : 0.0;
    }
    addWindow(s, playing, r);
    return r;
}

DeckReading DeckFeed::readingOfNext(const PlaybackState& s, const TrackMeta& track, bool playing, double nowMs) {
    DeckReading r;
    r.atMs = nowMs;
    const kelvo::BeatGrid grid = track.features.grid();
    // Written as a negated comparison so that a NaN tempo is turned away too; only the time stamp
    // is then filled in.
    if (!track.measured || !(grid.bpm > 0.0)) return r;
    r.seconds = grid.first_beat_s + track.features.mix_in_beat * 60.0 / grid.bpm;
    addWindow(s, playing, r);
    if (s.windowFrames > 0 && s.masterBpm > 0.0) {
        // Engine seconds are scaled by the tempo ratio: 2 s into the window at 126 bpm moves a 120
        // bpm track 2.1 s past its mix-in point.
        r.seconds += (s.heardFrame - static_cast<double>(s.beatFrame)) / kelvo::kEngineRate * s.masterBpm / grid.bpm;
        r.rate = playing ? s.masterBpm / grid.bpm : 0.0;
    }
    return r;
}

void DeckFeed::follow(const PlaybackState& s, const TrackMeta* now, const TrackMeta* next, bool playing,
                      double nowMs) {
    // The deck shows the track heard only once the player names it; before
    // the start it waits at its beginning.
    const bool heard = now != nullptr && s.currentId.isNotEmpty() && now->id == s.currentId.toStdString();
    // A deck still showing another track gets no reading, as the position would belong to the
    // wrong waveform.
    if (now != nullptr && heard && now->identity() == nowDeck.getTrackIdentity())
        nowDeck.setReading(readingOfHeard(s, *now, playing, nowMs));
    // Until the heard track is confirmed, a default state stands in, so nothing from this snapshot
    // moves the next deck.
    if (next != nullptr && next->identity() == nextDeck.getTrackIdentity())
        nextDeck.setReading(heard ? readingOfNext(s, *next, playing, nowMs) : readingOfNext({}, *next, false, nowMs));
    // Repeated on every poll, so a deck that has since switched to the previewed track picks the
    // preview up.
    applyPreview(nowDeck);
    applyPreview(nextDeck);
}

void DeckFeed::preview(const std::string& identity, const kelvo::Calibration& calibration) {
    previewIdentity = identity;
    previewCalibration = calibration;
    applyPreview(nowDeck);
    applyPreview(nextDeck);
}

void DeckFeed::selectionChanged(const std::string& selected) {
    if (selected == previewIdentity) return;
    // The sliders now show another track's grid: the one previewed goes back
    // to its stored grid.
    const std::string was = previewIdentity;
    // Cleared so that later polls do not bring the preview back; the copy still finds the decks to
    // restore.
    previewIdentity.clear();
    for (DeckComponent* deck : {&nowDeck, &nextDeck})
        if (!was.empty() && deck->getTrackIdentity() == was) deck->previewCalibration(deck->getRecord().calibration);
}

void DeckFeed::applyPreview(DeckComponent& deck) {
    if (!previewIdentity.empty() && deck.getTrackIdentity() == previewIdentity)
        deck.previewCalibration(previewCalibration);
}

}  // namespace quorvel
