#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace quorvel {

// Reads whatever FFmpeg's libraries can demux and decode (AAC and M4A among
// them). Reading only.
class FfmpegAudioFormat : public juce::AudioFormat {
public:
    FfmpegAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool canHandleFile(const juce::File&) override;
    juce::AudioFormatReader* createReaderFor(juce::InputStream* source, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override {
        return nullptr;
    }
};

}  // namespace quorvel
