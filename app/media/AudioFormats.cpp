/*
 * Registers audio formats in the order they are tried, FFmpeg after JUCE's own.
 */
#include "media/AudioFormats.h"

#include "media/FfmpegAudioFormat.h"

namespace quorvel {

void registerAudioFormats(juce::AudioFormatManager& manager) {
    manager.registerBasicFormats();
    manager.registerFormat(new FfmpegAudioFormat(), false);
}

}  // namespace quorvel
