#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <string>

#include "catalogue/TrackMeta.h"
#include "playback/PlaybackState.h"
#include "ui/views/DeckComponent.h"
#include "waveform/BandStore.h"

namespace quorvel {

// What the decks are told beyond their tracks: where each is heard (from
// the playback's state at the heard frame, twice a second; the decks run on
// between), the transition under way, the coloured waveforms measured in
// the background, and the grid the calibration sliders describe before it
// is applied. Message thread only.
class DeckFeed {
public:
    // `decode` reads a track's file for the waveforms' worker; their cache
    // files go to `bandsFolder`.
    DeckFeed(DeckComponent& nowDeck, DeckComponent& nextDeck, DecodeFile decode,
             juce::File bandsFolder = defaultBandsFolder());

    // The bands of `track` when known (else null, and they are measured).
    std::shared_ptr<const TrackBands> bandsFor(const TrackMeta* track);
    // They are being measured: the deck waits for them rather than read the file.
    bool bandsComing(const TrackMeta* track) const;
    // After every poll: the heard position and the transition to both decks.
    void follow(const PlaybackState& state, const TrackMeta* now, const TrackMeta* next, bool playing,
                double nowMs);
    // The sliders' grid for the track of that identity, until another track
    // is selected (`selected` is the panel's selection at each call).
    void preview(const std::string& identity, const kelvo::Calibration& calibration);
    void selectionChanged(const std::string& selected);

    BandStore& bands() { return store; }

    // The deck of the track heard: its own position (from the beat heard on
    // the grid the player was built with, the applied calibration) and the
    // rate its audio runs at; an unmeasured track runs at its own speed
    // from its leg's start.
    static DeckReading readingOfHeard(const PlaybackState& state, const TrackMeta& track, bool playing, double nowMs);
    // The deck of the track to come: at its mix-in point, running in from
    // there while the transition's window is heard.
    static DeckReading readingOfNext(const PlaybackState& state, const TrackMeta& track, bool playing, double nowMs);

private:
    void applyPreview(DeckComponent& deck);
    void forDecksShowing(const juce::File& file, const std::function<void(DeckComponent&)>& action);

    DeckComponent& nowDeck;
    DeckComponent& nextDeck;
    BandStore store;
    std::string previewIdentity;
    kelvo::Calibration previewCalibration;
};

}  // namespace quorvel
