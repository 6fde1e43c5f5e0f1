/*
 * Encodes stereo floats to FLAC and writes them straight to a file descriptor. The calls go in
 * order: create() opens the file, begin() starts the encoder, write() feeds it and finish() closes
 * both. libFLAC hands its output back through callbacks that reach the descriptor through the
 * writer's own pointer. A callback can return only a status, so the system's message waits in
 * `writeError` for the calling method to report.
 */
#include "recording/FlacStreamWriter.h"

#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace quorvel {

namespace {

// The header holds the encoder as a plain void pointer and so needs no libFLAC include.
FLAC__StreamEncoder* asEncoder(void* e) { return static_cast<FLAC__StreamEncoder*>(e); }

juce::String systemError() { return juce::String::fromUTF8(std::strerror(errno)); }

}  // namespace

struct FlacCallbacks {
    // libFLAC hands over the header and then every frame whole, one call each.
    static FLAC__StreamEncoderWriteStatus write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                uint32_t, uint32_t, void* self) {
        return static_cast<FlacStreamWriter*>(self)->writeAll(buffer, bytes)
                   ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                   : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    // Used by finish() alone, to come back for the header.
    static FLAC__StreamEncoderSeekStatus seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self) {
        const int fd = static_cast<FlacStreamWriter*>(self)->fd;
        return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR
                                                                     : FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamEncoderTellStatus tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self) {
        // Moving by zero from the current place returns the offset without changing it.
        const off_t at = ::lseek(static_cast<FlacStreamWriter*>(self)->fd, 0, SEEK_CUR);
        if (at < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
        *offset = static_cast<FLAC__uint64>(at);
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }
};

FlacStreamWriter::FlacStreamWriter() = default;

FlacStreamWriter::~FlacStreamWriter() {
    // An error here has nowhere to go; a caller who needs to know the outcome calls finish()
    // first.
    juce::String ignored;
    finish(ignored);
}

bool FlacStreamWriter::create(const juce::File& file, juce::String& error) {
    // O_EXCL makes the open fail when the name is taken, so an existing recording is never
    // truncated. O_CLOEXEC keeps the descriptor out of programs the process starts.
    fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = file.getFullPathName() + ": " + systemError();
        return false;
    }
    target = file;
    return true;
}

bool FlacStreamWriter::writeAll(const uint8_t* bytes, size_t count) {
    // One call may take only part of the bytes: if 4096 of 5000 are accepted, the loop goes on
    // with the other 904. A call interrupted by a signal is simply repeated.
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            writeError = target.getFullPathName() + ": " + systemError();
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool FlacStreamWriter::begin(double sampleRate, int bitsPerSample, juce::String& error) {
    if (fd < 0 || encoder != nullptr) {
        error = "the FLAC stream has no file to go to, or began already";
        return false;
    }
    // Any depth other than 16 is taken as 24.
    bits = bitsPerSample == 16 ? 16 : 24;
    FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
    if (e == nullptr) {
        error = "no FLAC encoder";
        return false;
    }
    FLAC__stream_encoder_set_channels(e, 2);
    FLAC__stream_encoder_set_bits_per_sample(e, static_cast<uint32_t>(bits));
    FLAC__stream_encoder_set_sample_rate(e, static_cast<uint32_t>(std::lround(sampleRate)));
    FLAC__stream_encoder_set_compression_level(e, 5);
    // Unknown until finish(): a stream cut short states no length it lacks.
    FLAC__stream_encoder_set_total_samples_estimate(e, 0);
    // Starting the stream already writes its header through the callbacks, so the file must be
    // open by now and a full disk can show up here. libFLAC keeps `this` until the encoder is
    // finished, so the writer must stay at the same address.
    const FLAC__StreamEncoderInitStatus status = FLAC__stream_encoder_init_stream(
        e, FlacCallbacks::write, FlacCallbacks::seek, FlacCallbacks::tell, nullptr, this);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        error = juce::String("the FLAC encoder refused to start: ") + FLAC__StreamEncoderInitStatusString[status];
        if (writeError.isNotEmpty()) error = writeError;
        FLAC__stream_encoder_delete(e);
        return false;
    }
    // Set only on success: after a failed start, finish() has no encoder to end and just closes
    // the file.
    encoder = e;
    return true;
}

bool FlacStreamWriter::write(const float* frames, size_t count, juce::String& error) {
    if (encoder == nullptr) {
        error = "the FLAC stream has not begun";
        return false;
    }
    // The largest positive value of the depth, used for both signs: at 16 bits 1.0 becomes 32767,
    // -1.0 becomes -32767 and 0.5 becomes 16384.
    const double scale = bits == 16 ? 32767.0 : 8388607.0;
    // The buffer only grows, so blocks no larger than an earlier one need no allocation. `count`
    // is in stereo frames, hence two samples for each.
    samples.resize(std::max(samples.size(), count * 2));
    for (size_t i = 0; i < count * 2; ++i) {
        const double v = std::clamp(static_cast<double>(frames[i]), -1.0, 1.0);
        samples[i] = static_cast<int32_t>(std::lround(v * scale));
    }
    if (!FLAC__stream_encoder_process_interleaved(asEncoder(encoder), samples.data(), static_cast<uint32_t>(count))) {
        error = writeError.isNotEmpty() ? writeError
                                        : juce::String("the FLAC encoder stopped: ") +
                                              FLAC__stream_encoder_get_resolved_state_string(asEncoder(encoder));
        return false;
    }
    // Counts frames the encoder accepted; it gathers samples into blocks, so the latest may not be
    // in the file yet.
    written += count;
    return true;
}

void FlacStreamWriter::sync() {
    // Reaches only what was already written to the descriptor, not samples the encoder still
    // holds.
    if (fd >= 0) ::fdatasync(fd);
}

bool FlacStreamWriter::finish(juce::String& error) {
    bool ok = true;
    if (encoder != nullptr) {
        // Must come before the close, as it writes the last block and goes back to the header
        // through the same descriptor.
        ok = FLAC__stream_encoder_finish(asEncoder(encoder));
        if (!ok) error = writeError.isNotEmpty() ? writeError : juce::String("the FLAC stream could not be finished");
        FLAC__stream_encoder_delete(asEncoder(encoder));
        encoder = nullptr;
    }
    if (fd >= 0) {
        // The first error is the one reported, and the file is closed either way. With the encoder
        // and descriptor both reset, a second call does nothing and returns true.
        if (::fsync(fd) != 0 && ok) {
            error = target.getFullPathName() + ": " + systemError();
            ok = false;
        }
        ::close(fd);
        fd = -1;
    }
    return ok;
}

}  // namespace quorvel
