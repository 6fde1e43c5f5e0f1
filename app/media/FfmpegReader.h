#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

#include "media/FfmpegDecoder.h"

namespace quorvel {

// Random access over FFmpeg's forward-only decoding: reads continue from
// the last decoded block, and a read elsewhere seeks a little ahead of the
// target and decodes up to the exact frame.
class FfmpegReader : public juce::AudioFormatReader {
public:
    // Null when no audio frame of the stream decodes; the reader owns
    // `source` only when one is returned.
    static std::unique_ptr<FfmpegReader> open(juce::InputStream* source, const juce::String& formatName);

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

private:
    FfmpegReader(juce::InputStream* source, const juce::String& formatName, std::unique_ptr<FfmpegDecoder> decoder,
                 FfmpegDecoder::Block firstBlock);

    juce::int64 blockEnd() const { return blockStart + block.numFrames; }
    juce::int64 measureLength();
    bool decodeFollowingBlock();
    void seekTowards(juce::int64 frame);

    std::unique_ptr<FfmpegDecoder> decoder;
    // The last decoded block; the decoder's next output starts at its end.
    FfmpegDecoder::Block block;
    juce::int64 blockStart = 0;
};

}  // namespace quorvel
