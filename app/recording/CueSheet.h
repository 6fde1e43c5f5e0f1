#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace quorvel {

// The tracklist beside a recording, as a cue sheet (UTF-8): the audio file,
// and for every track heard its title, its artist and where in the
// recording it began to be heard.
struct CueTrack {
    juce::String title;
    juce::String performer;
    int64_t frame = 0;  // of the recording
};

// A cue sheet's time: minutes, seconds and frames of 1/75 s (mm:ss:ff, the
// nearest), minutes going past 99 for a long set.
juce::String cueTime(int64_t frame, double sampleRate);
// A field in double quotes. The format has no escape: a straight double
// quote inside becomes a curly one (opening, then closing, in turn), and
// line breaks and other control characters a space.
juce::String cueQuoted(const juce::String& text);
// The whole sheet, `audioFileName` being the recording's name beside it.
juce::String cueSheetText(const juce::String& audioFileName, const juce::String& title,
                          const std::vector<CueTrack>& tracks, double sampleRate);

}  // namespace quorvel
