#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;
struct SwrContext;

namespace quorvel {

// One FFmpeg demux-and-decode session over a juce::InputStream: the best
// audio stream of the container, decoded block by block into planar float
// at the stream's own sample rate and channel count.
class FfmpegDecoder {
public:
    struct Block {
        juce::AudioBuffer<float> audio;  // the first numFrames frames are valid
        int numFrames = 0;
        // Where the block starts, in frames from the first frame decoded,
        // when the container gives it a timestamp.
        std::optional<juce::int64> startFrame;
    };

    // Null when FFmpeg cannot demux the stream or has no decoder for its
    // audio. `source` must outlive the decoder.
    static std::unique_ptr<FfmpegDecoder> open(juce::InputStream& source);
    ~FfmpegDecoder();

    double sampleRate() const { return rate; }
    int numChannels() const { return outputLayout.nb_channels; }
    // The length the container states, or nothing when it states none or
    // only guesses it from the bit rate.
    std::optional<juce::int64> statedLengthInFrames() const;
    // Frames to decode ahead of a seek target before the decoder's output
    // matches what continuous decoding would have produced there.
    juce::int64 prerollFrames() const;

    // False at the end of the stream, or when nothing more can be decoded.
    bool decodeNext(Block& block);
    // Places the demuxer at a packet at or before `frame`.
    bool seekBefore(juce::int64 frame);
    // Back to the stream's first packet, by timestamp or else by byte.
    bool rewind();

private:
    struct Release {
        void operator()(AVIOContext* io) const;
        void operator()(AVFormatContext* format) const;
        void operator()(AVCodecContext* codec) const;
        void operator()(AVFrame* frame) const;
        void operator()(AVPacket* packet) const;
        void operator()(SwrContext* resampler) const;
    };

    FfmpegDecoder() = default;
    bool openStream(juce::InputStream& source);
    bool openCodec();
    bool sendNextPacket();
    bool convertFrame(Block& block);
    bool configureResampler();
    std::optional<juce::int64> frameIndexOf(juce::int64 timestamp);
    void discardDecoderState();

    // Declared before `format`, which reads through it, so it is freed after.
    std::unique_ptr<AVIOContext, Release> io;
    std::unique_ptr<AVFormatContext, Release> format;
    std::unique_ptr<AVCodecContext, Release> codec;
    std::unique_ptr<AVFrame, Release> frame;
    std::unique_ptr<AVPacket, Release> packet;
    std::unique_ptr<SwrContext, Release> resampler;
    const AVCodec* decoderCodec = nullptr;
    AVStream* stream = nullptr;
    int streamIndex = -1;
    int rate = 0;
    AVChannelLayout outputLayout{};
    // What the resampler was set up for; a frame that differs rebuilds it.
    AVChannelLayout resamplerInputLayout{};
    int resamplerInputFormat = -1;
    int resamplerInputRate = 0;
    // Stream timestamp of frame 0: that of the first frame decoded. Not the
    // stream's start time, which can disagree (a short Ogg Vorbis stream
    // starts 128 frames late by it, yet its first frame is the source's).
    std::optional<juce::int64> originTimestamp;
    std::vector<unsigned char*> outputPlanes;

    JUCE_DECLARE_NON_COPYABLE(FfmpegDecoder)
};

}  // namespace quorvel
