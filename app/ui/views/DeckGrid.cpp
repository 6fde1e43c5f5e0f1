/*
 * Turns a track's record and a calibration into the plain numbers the decks draw and compare. A
 * record that is unmeasured or has no positive tempo gives the default grid, whose zero `bpm`
 * means no beats.
 */
#include "ui/views/DeckGrid.h"

#include <algorithm>

namespace quorvel {

DeckGrid DeckGrid::of(const kelvo::TrackFeatures& record, const kelvo::Calibration& calibration) {
    DeckGrid grid;
    if (!record.measured() || !(record.bpm > 0.0)) return grid;
    // A copy takes the given calibration, so the caller's record stays as it was.
    kelvo::TrackFeatures calibrated = record;
    calibrated.calibration = calibration;
    const kelvo::BeatGrid beats = calibrated.grid();
    if (!(beats.bpm > 0.0)) return grid;
    grid.bpm = beats.bpm;
    grid.firstBeatSeconds = beats.first_beat_s;
    grid.downbeatBeat = calibration.downbeat_beat;
    for (const kelvo::Segment& s : record.segments) grid.sectionStarts.push_back(s.start_beat);
    // `isSectionStart` uses a binary search, which needs this order.
    std::sort(grid.sectionStarts.begin(), grid.sectionStarts.end());
    grid.mixInBeat = record.mix_in_beat;
    grid.mixOutBeat = record.mix_out_beat;
    return grid;
}

bool DeckGrid::isDownbeat(int beat) const {
    // Beats before the first (an intro's) count back in bars as well.
    return ((beat - downbeatBeat) % beatsPerBar + beatsPerBar) % beatsPerBar == 0;
}

bool DeckGrid::isSectionStart(int beat) const {
    return std::binary_search(sectionStarts.begin(), sectionStarts.end(), beat);
}

bool DeckGrid::operator==(const DeckGrid& o) const {
    return bpm == o.bpm && firstBeatSeconds == o.firstBeatSeconds && downbeatBeat == o.downbeatBeat &&
           sectionStarts == o.sectionStarts && mixInBeat == o.mixInBeat && mixOutBeat == o.mixOutBeat;
}

}  // namespace quorvel
