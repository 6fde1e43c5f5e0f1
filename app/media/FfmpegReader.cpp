// Sample-exact reads over the FFmpeg decoder.
#include "media/FfmpegReader.h"

namespace quorvel {

namespace {

// A damaged header can claim hours of audio in a few bytes. Lengths beyond
// this many frames per byte of file are measured by decoding instead; a
// genuine file that compresses further only costs the extra decode.
constexpr juce::int64 kMaxStatedFramesPerByte = 256;

float* floatChannel(int* const* destChannels, int channel) { return reinterpret_cast<float*>(destChannels[channel]); }

}  // namespace

std::unique_ptr<FfmpegReader> FfmpegReader::open(juce::InputStream* source, const juce::String& formatName) {
    std::unique_ptr<FfmpegDecoder> decoder = FfmpegDecoder::open(*source);
    if (decoder == nullptr) return nullptr;
    // Demuxers accept some garbage; a stream counts as audio once a frame decodes.
    FfmpegDecoder::Block first;
    if (!decoder->decodeNext(first)) return nullptr;
    return std::unique_ptr<FfmpegReader>(new FfmpegReader(source, formatName, std::move(decoder), std::move(first)));
}

FfmpegReader::FfmpegReader(juce::InputStream* source, const juce::String& formatName,
                           std::unique_ptr<FfmpegDecoder> openedDecoder, FfmpegDecoder::Block firstBlock)
    : juce::AudioFormatReader(source, formatName), decoder(std::move(openedDecoder)), block(std::move(firstBlock)) {
    blockStart = block.startFrame.value_or(0);
    sampleRate = decoder->sampleRate();
    numChannels = static_cast<unsigned int>(decoder->numChannels());
    bitsPerSample = 32;
    usesFloatingPointData = true;
    lengthInSamples = measureLength();
}

juce::int64 FfmpegReader::measureLength() {
    const std::optional<juce::int64> stated = decoder->statedLengthInFrames();
    const juce::int64 bytes = input->getTotalLength();
    if (stated && (bytes < 0 || *stated <= bytes * kMaxStatedFramesPerByte)) return *stated;
    // Leaves the decoder at the end; the next read seeks back.
    while (decodeFollowingBlock()) {}
    return blockEnd();
}

bool FfmpegReader::decodeFollowingBlock() {
    const juce::int64 next = blockEnd();
    blockStart = next;
    if (decoder->decodeNext(block)) return true;
    block.numFrames = 0;
    return false;
}

void FfmpegReader::seekTowards(juce::int64 frame) {
    // Not clamped at 0: an encoder's priming packets lie before the first
    // frame, and decoding from them is what reproduces the start exactly.
    const juce::int64 aim = frame - decoder->prerollFrames();
    if (decoder->seekBefore(aim) && decoder->decodeNext(block) && block.startFrame && *block.startFrame <= frame) {
        blockStart = *block.startFrame;
        return;
    }
    // Containers without timestamps, or a seek that overshot: decode from the start.
    if (decoder->rewind() && decoder->decodeNext(block)) {
        blockStart = block.startFrame.value_or(0);
        return;
    }
    // The stream cannot be read again; what remains reads as silence.
    block.numFrames = 0;
    blockStart = lengthInSamples;
}

bool FfmpegReader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                               juce::int64 startSampleInFile, int numSamples) {
    clearSamplesBeyondAvailableLength(destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                      numSamples, lengthInSamples);
    juce::int64 position = startSampleInFile;
    int done = 0;
    // Writes the next n frames from the block at `blockOffset`, or silence.
    const auto emit = [&](int n, std::optional<int> blockOffset) {
        for (int c = 0; c < numDestChannels; ++c) {
            float* out = floatChannel(destChannels, c);
            if (out == nullptr) continue;
            out += startOffsetInDestBuffer + done;
            if (blockOffset)
                juce::FloatVectorOperations::copy(out, block.audio.getReadPointer(c, *blockOffset), n);
            else
                juce::FloatVectorOperations::clear(out, n);
        }
        done += n;
        position += n;
    };
    const auto framesUpTo = [&](juce::int64 end) {
        return static_cast<int>(juce::jmin<juce::int64>(numSamples - done, end - position));
    };

    // Seeking would decode the preroll anyway, so a target this close ahead
    // is reached by decoding on.
    const juce::int64 forwardReach = decoder->prerollFrames();
    bool seeked = false;
    while (done < numSamples) {
        if (position >= blockStart && position < blockEnd()) {
            emit(framesUpTo(blockEnd()), static_cast<int>(position - blockStart));
        } else if (!seeked && (position < blockStart || position > blockEnd() + forwardReach)) {
            seekTowards(position);
            seeked = true;
        } else if (position < blockStart) {
            // Nothing decodes here: the stream could not be read again, or
            // its timestamps skip ahead.
            emit(framesUpTo(blockStart), std::nullopt);
        } else if (!decodeFollowingBlock()) {
            // The stream ends before its stated length.
            emit(numSamples - done, std::nullopt);
        }
    }
    return true;
}

}  // namespace quorvel
