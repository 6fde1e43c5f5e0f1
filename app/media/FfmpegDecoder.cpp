// FFmpeg's demuxer and decoder reading through a juce::InputStream.
#include "media/FfmpegDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include <cstdio>

namespace quorvel {

namespace {

constexpr int kIoBufferSize = 32768;

// A result of 0 or less, at the end or on a failed read, becomes AVERROR_EOF, because FFmpeg does
// not accept 0 from a read callback.
int readFromStream(void* opaque, uint8_t* buffer, int size) {
    auto& source = *static_cast<juce::InputStream*>(opaque);
    const int got = source.read(buffer, size);
    return got > 0 ? got : AVERROR_EOF;
}

// Each origin is turned into an absolute position before the single move at the end: with 1000
// bytes in total, SEEK_END and -128 give 872. AVSEEK_SIZE asks for the length and must leave the
// position alone.
int64_t seekInStream(void* opaque, int64_t offset, int whence) {
    auto& source = *static_cast<juce::InputStream*>(opaque);
    const juce::int64 total = source.getTotalLength();
    // AVSEEK_FORCE is a flag that can be combined with the origin; left in, it would send a valid
    // request to the EINVAL case.
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return total >= 0 ? total : AVERROR(ENOSYS);
        case SEEK_SET: break;
        case SEEK_CUR: offset += source.getPosition(); break;
        case SEEK_END:
            if (total < 0) return AVERROR(ENOSYS);
            offset += total;
            break;
        default: return AVERROR(EINVAL);
    }
    if (offset < 0 || !source.setPosition(offset)) return AVERROR(EIO);
    return source.getPosition();
}

// Resampling needs an order for the channels; a stream that gives none gets
// the usual one for its channel count.
AVChannelLayout orderedLayout(const AVChannelLayout& layout) {
    // The result may own memory for a custom channel order, so whoever receives it must uninit it.
    AVChannelLayout ordered{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&ordered, &layout) < 0)
        av_channel_layout_default(&ordered, layout.nb_channels);
    return ordered;
}

}  // namespace

void FfmpegDecoder::Release::operator()(AVIOContext* ioContext) const {
    // FFmpeg may have replaced the buffer handed to it; free the current one.
    av_freep(&ioContext->buffer);
    avio_context_free(&ioContext);
}
// With AVFMT_FLAG_CUSTOM_IO set, closing leaves pb alone, so the I/O context is freed once, by its
// own Release.
void FfmpegDecoder::Release::operator()(AVFormatContext* formatContext) const { avformat_close_input(&formatContext); }
void FfmpegDecoder::Release::operator()(AVCodecContext* codecContext) const { avcodec_free_context(&codecContext); }
void FfmpegDecoder::Release::operator()(AVFrame* decoded) const { av_frame_free(&decoded); }
void FfmpegDecoder::Release::operator()(AVPacket* demuxed) const { av_packet_free(&demuxed); }
void FfmpegDecoder::Release::operator()(SwrContext* context) const { swr_free(&context); }

std::unique_ptr<FfmpegDecoder> FfmpegDecoder::open(juce::InputStream& source) {
    std::unique_ptr<FfmpegDecoder> decoder(new FfmpegDecoder());
    if (!decoder->openStream(source)) return nullptr;
    return decoder;
}

FfmpegDecoder::~FfmpegDecoder() {
    av_channel_layout_uninit(&outputLayout);
    av_channel_layout_uninit(&resamplerInputLayout);
}

bool FfmpegDecoder::openStream(juce::InputStream& source) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) return false;
    io.reset(avio_alloc_context(buffer, kIoBufferSize, 0, &source, readFromStream, nullptr, seekInStream));
    // Until the I/O context exists the buffer has no other owner; from then on Release frees it.
    if (io == nullptr) {
        av_free(buffer);
        return false;
    }

    AVFormatContext* opened = avformat_alloc_context();
    if (opened == nullptr) return false;
    opened->pb = io.get();
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    // `format` takes the context over only after this succeeds. Owning it earlier would free it a
    // second time on failure.
    if (avformat_open_input(&opened, nullptr, nullptr, nullptr) < 0) return false;  // frees `opened`
    format.reset(opened);
    // Reads ahead, decoding if it must, to fill in stream parameters that the headers leave out.
    if (avformat_find_stream_info(opened, nullptr) < 0) return false;

    streamIndex = av_find_best_stream(opened, AVMEDIA_TYPE_AUDIO, -1, -1, &decoderCodec, 0);
    if (streamIndex < 0 || decoderCodec == nullptr) return false;
    stream = opened->streams[streamIndex];
    // Cover art and other streams would only cost reading time.
    for (unsigned int i = 0; i < opened->nb_streams; ++i)
        if (static_cast<int>(i) != streamIndex) opened->streams[i]->discard = AVDISCARD_ALL;

    if (!openCodec()) return false;
    // Rate and channel count are fixed here for the whole session. Later frames that differ are
    // converted to them, so callers see one format throughout.
    if (codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0) return false;
    rate = codec->sample_rate;
    outputLayout = orderedLayout(codec->ch_layout);
    outputPlanes.resize(static_cast<size_t>(outputLayout.nb_channels));

    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    return frame != nullptr && packet != nullptr;
}

// Builds the new decoder aside and swaps it in only once it is open. On failure the previous one
// stays in place, which discardDecoderState() relies on.
bool FfmpegDecoder::openCodec() {
    std::unique_ptr<AVCodecContext, Release> fresh(avcodec_alloc_context3(decoderCodec));
    if (fresh == nullptr || avcodec_parameters_to_context(fresh.get(), stream->codecpar) < 0) return false;
    // Lets the decoder correct the timestamps of frames from which it trims priming samples.
    fresh->pkt_timebase = stream->time_base;
    if (avcodec_open2(fresh.get(), decoderCodec, nullptr) < 0) return false;
    codec = std::move(fresh);
    return true;
}

// Prefers the audio stream's own duration to the container's, which may cover other streams too.
// At 44100 Hz, 180000 ticks of 1/90000 s are 2 s, so 88200 frames.
std::optional<juce::int64> FfmpegDecoder::statedLengthInFrames() const {
    if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return std::nullopt;
    const AVRational frameBase{1, rate};
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return av_rescale_q(stream->duration, stream->time_base, frameBase);
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return av_rescale_q(format->duration, AV_TIME_BASE_Q, frameBase);
    return std::nullopt;
}

juce::int64 FfmpegDecoder::prerollFrames() const {
    // A tenth of a second covers the frame overlap of MDCT codecs and the
    // MP3 bit reservoir; Opus states its own (longer) need.
    return juce::jmax<juce::int64>(stream->codecpar->seek_preroll, rate / 10);
}

// Takes finished frames out before sending more input, since one packet can yield several. Packets
// are therefore sent only when the decoder has nothing ready or has reported an error.
bool FfmpegDecoder::decodeNext(Block& block) {
    for (;;) {
        const int received = avcodec_receive_frame(codec.get(), frame.get());
        if (received == 0) {
            const bool converted = convertFrame(block);
            av_frame_unref(frame.get());
            // The resampler may hold its input back and produce nothing yet. Such a frame, like
            // one that fails to convert, is passed over, so true always comes with at least one
            // frame of audio.
            if (converted && block.numFrames > 0) return true;
            continue;
        }
        if (received == AVERROR_EOF) return false;
        // EAGAIN asks for more input; a damaged frame is dropped and
        // decoding goes on with the next packet.
        if (!sendNextPacket()) return false;
    }
}

// Feeds the decoder one packet of the audio stream, or the end-of-stream
// marker once the demuxer runs dry. Packets the decoder rejects are skipped.
bool FfmpegDecoder::sendNextPacket() {
    for (;;) {
        // The null packet makes the decoder hand out what it still holds and then report
        // AVERROR_EOF. Sending it again to a draining decoder fails, which keeps decodeNext() from
        // looping for ever. A read error is treated like the end.
        if (av_read_frame(format.get(), packet.get()) < 0) return avcodec_send_packet(codec.get(), nullptr) == 0;
        const bool audio = packet->stream_index == streamIndex;
        const int sent = audio ? avcodec_send_packet(codec.get(), packet.get()) : -1;
        // The packet is reused on the next turn, so its data is released whether or not the
        // decoder took it.
        av_packet_unref(packet.get());
        if (sent == 0) return true;
    }
}

bool FfmpegDecoder::convertFrame(Block& block) {
    if (!configureResampler()) return false;
    // An upper bound that includes samples the resampler still holds. The buffer is sized by it,
    // so only `numFrames`, set from the real count below, tells how much is valid.
    const int capacity = swr_get_out_samples(resampler.get(), frame->nb_samples);
    if (capacity <= 0) return false;
    block.audio.setSize(outputLayout.nb_channels, capacity, false, false, true);
    for (int c = 0; c < outputLayout.nb_channels; ++c)
        outputPlanes[static_cast<size_t>(c)] = reinterpret_cast<unsigned char*>(block.audio.getWritePointer(c));
    // extended_data rather than data, which has room for only eight planes.
    const int produced = swr_convert(resampler.get(), outputPlanes.data(), capacity,
                                     const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (produced < 0) return false;
    block.numFrames = produced;
    block.startFrame = frameIndexOf(frame->best_effort_timestamp);
    return true;
}

// Reuses the resampler while the input stays the same. After a failure it is null, so the next
// frame tries again.
bool FfmpegDecoder::configureResampler() {
    if (resampler != nullptr && frame->format == resamplerInputFormat && frame->sample_rate == resamplerInputRate &&
        av_channel_layout_compare(&frame->ch_layout, &resamplerInputLayout) == 0)
        return true;
    resampler.reset();
    av_channel_layout_uninit(&resamplerInputLayout);
    // Keeps the frame's layout as it came, not the ordered one: an unspecified layout does not
    // compare equal to its default, and every such frame would rebuild the resampler.
    if (av_channel_layout_copy(&resamplerInputLayout, &frame->ch_layout) < 0) return false;
    resamplerInputFormat = frame->format;
    resamplerInputRate = frame->sample_rate;

    AVChannelLayout inputLayout = orderedLayout(frame->ch_layout);
    SwrContext* context = nullptr;
    const bool ready =
        swr_alloc_set_opts2(&context, &outputLayout, AV_SAMPLE_FMT_FLTP, rate, &inputLayout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) == 0 &&
        swr_init(context) == 0;
    av_channel_layout_uninit(&inputLayout);
    resampler.reset(context);
    // A context that was allocated but not initialised must not pass the reuse check above.
    if (!ready) resampler.reset();
    return ready;
}

// The first timestamp seen becomes the origin and stays so across seeks, which keeps frame numbers
// comparable. With origin 1024, a time base of 1/44100 and a rate of 44100, timestamp 3072 is
// frame 2048.
std::optional<juce::int64> FfmpegDecoder::frameIndexOf(juce::int64 timestamp) {
    if (timestamp == AV_NOPTS_VALUE) return std::nullopt;
    if (!originTimestamp) originTimestamp = timestamp;
    return av_rescale_q(timestamp - *originTimestamp, stream->time_base, AVRational{1, rate});
}

// The inverse of frameIndexOf(): frame 2048 with origin 1024 aims at timestamp 3072. A negative
// frame is valid and aims before the origin. Where the demuxer really landed shows only in the
// `startFrame` of the next block, which the caller has to check.
bool FfmpegDecoder::seekBefore(juce::int64 frameIndex) {
    const juce::int64 target =
        originTimestamp.value_or(0) + av_rescale_q(frameIndex, AVRational{1, rate}, stream->time_base);
    const bool placed = av_seek_frame(format.get(), streamIndex, target, AVSEEK_FLAG_BACKWARD) >= 0;
    discardDecoderState();
    return placed;
}

bool FfmpegDecoder::rewind() {
    // Without an origin no timestamp has been seen, and 0 is tried. The byte seek runs only if
    // that fails.
    const bool placed =
        av_seek_frame(format.get(), streamIndex, originTimestamp.value_or(0), AVSEEK_FLAG_BACKWARD) >= 0 ||
        av_seek_frame(format.get(), -1, 0, AVSEEK_FLAG_BYTE) >= 0;
    discardDecoderState();
    return placed;
}

// After a jump the decoder's overlap and the resampler's history belong to
// audio that no longer follows. A fresh decoder rather than a flushed one:
// flushing keeps state (AAC's window shapes among it) that makes the
// stream's start decode differently the second time.
void FfmpegDecoder::discardDecoderState() {
    resampler.reset();
    // Either way the decoder accepts packets again, even after it was drained at the end of the
    // stream. The resampler is rebuilt by the next frame.
    if (!openCodec()) avcodec_flush_buffers(codec.get());
}

}  // namespace quorvel
