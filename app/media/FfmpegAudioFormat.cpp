#include "media/FfmpegAudioFormat.h"

extern "C" {
#include <libavutil/log.h>
}

#include "media/FfmpegReader.h"

namespace quorvel {

FfmpegAudioFormat::FfmpegAudioFormat()
    : juce::AudioFormat("FFmpeg", ".m4a .aac .mp4 .mp3 .ogg .opus .wma .flac .wav .aif .aiff .webm .mka") {
    // FFmpeg would print its complaints about damaged files to the terminal;
    // a failure reaches the user as the decode error text instead.
    av_log_set_level(AV_LOG_QUIET);
}

bool FfmpegAudioFormat::canHandleFile(const juce::File& file) { return juce::AudioFormat::canHandleFile(file); }

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor(juce::InputStream* source,
                                                            bool deleteStreamIfOpeningFails) {
    if (source != nullptr) {
        if (std::unique_ptr<FfmpegReader> reader = FfmpegReader::open(source, getFormatName())) return reader.release();
    }
    if (deleteStreamIfOpeningFails) delete source;
    return nullptr;
}

}  // namespace quorvel
