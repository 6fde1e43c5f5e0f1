/*
 * Builds the text of a cue sheet in memory: four header lines, then four lines for each track in
 * the order given, with cueQuoted() making the names fit for quotes and cueTime() turning sample
 * positions into times.
 */
#include "recording/CueSheet.h"

#include <cmath>

namespace quorvel {

juce::String cueTime(int64_t frame, double sampleRate) {
    // Rounding happens once, on the total, before it is split, so the last field never reaches 75.
    // At 44100 Hz, frame 100000 gives 170, or 00:02:20, and frame 44099 gives 75, or 00:01:00. A
    // rate or frame of zero or less gives 00:00:00.
    const int64_t total = sampleRate > 0.0 && frame > 0
                              ? static_cast<int64_t>(std::llround(static_cast<double>(frame) * 75.0 / sampleRate))
                              : 0;
    const int64_t minutes = total / (75 * 60);
    const int seconds = static_cast<int>((total / 75) % 60);
    const int frames = static_cast<int>(total % 75);
    return juce::String(minutes).paddedLeft('0', 2) + ":" + juce::String(seconds).paddedLeft('0', 2) + ":" +
           juce::String(frames).paddedLeft('0', 2);
}

juce::String cueQuoted(const juce::String& text) {
    juce::String out;
    bool opening = true;
    for (auto p = text.getCharPointer(); !p.isEmpty();) {
        const juce::juce_wchar c = p.getAndAdvance();
        if (c == '"') {
            out += juce::String::charToString(opening ? 0x201c : 0x201d);
            opening = !opening;
        } else if (c < 0x20 || c == 0x7f) {
            out += " ";
        } else {
            out += juce::String::charToString(c);
        }
    }
    return "\"" + out + "\"";
}

juce::String cueSheetText(const juce::String& audioFileName, const juce::String& title,
                          const std::vector<CueTrack>& tracks, double sampleRate) {
    juce::String s;
    s << "REM COMMENT \"Quorvel\"\n";
    s << "PERFORMER \"Quorvel\"\n";
    s << "TITLE " << cueQuoted(title) << "\n";
    s << "FILE " << cueQuoted(audioFileName) << " WAVE\n";
    for (size_t i = 0; i < tracks.size(); ++i) {
        s << "  TRACK " << juce::String(static_cast<int>(i + 1)).paddedLeft('0', 2) << " AUDIO\n";
        s << "    TITLE " << cueQuoted(tracks[i].title) << "\n";
        s << "    PERFORMER " << cueQuoted(tracks[i].performer) << "\n";
        // The frame must count at `sampleRate`, from the start of the audio file.
        s << "    INDEX 01 " << cueTime(tracks[i].frame, sampleRate) << "\n";
    }
    return s;
}

}  // namespace quorvel
