#pragma once

#include <vector>

#include "kelvo/track_features.h"

namespace quorvel {

// A track's beat grid as the decks draw it: its record with a calibration
// applied (the stored one, or the sliders' values not yet applied), the bars
// of four counted from the downbeat, the starts of its sections, and its mix
// points. Seconds are the track's own, from the start of its file.
struct DeckGrid {
    double bpm = 0.0;  // calibrated; 0: no grid (an unmeasured track)
    double firstBeatSeconds = 0.0;
    int downbeatBeat = 0;
    std::vector<int> sectionStarts;  // beats
    int mixInBeat = 0;
    int mixOutBeat = 0;  // 0 or less: none

    static constexpr int beatsPerBar = 4;

    // The record's grid under `calibration` (the engine's own arithmetic:
    // tempo times scale, first beat plus offset plus nudge).
    static DeckGrid of(const kelvo::TrackFeatures& record, const kelvo::Calibration& calibration);
    static DeckGrid of(const kelvo::TrackFeatures& record) { return of(record, record.calibration); }

    bool hasBeats() const { return bpm > 0.0; }
    double beatSeconds() const { return 60.0 / bpm; }
    double secondsOfBeat(double beat) const { return firstBeatSeconds + beat * beatSeconds(); }
    double beatAt(double seconds) const { return (seconds - firstBeatSeconds) / beatSeconds(); }
    bool isDownbeat(int beat) const;
    bool isSectionStart(int beat) const;

    bool operator==(const DeckGrid& other) const;
    bool operator!=(const DeckGrid& other) const { return !(*this == other); }
};

}  // namespace quorvel
