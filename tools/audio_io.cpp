#include "audio_io.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "kelvo/engine_rate.h"
#include "kelvo/rate_converter.h"

namespace kelvo_tools {

namespace {

using kelvo::kEngineRate;

// Below telephone quality or above what any converter records is a damaged
// or forged header, and resampling from it would run for ever.
constexpr int kMinSampleRate = 8000;
constexpr int kMaxSampleRate = 384000;
// Longer audio is not a track; the limit also bounds what a header can make
// the decoder hold.
constexpr double kMaxSeconds = 4 * 3600.0;
// No codec packs more frames into one byte of file: FLAC's constant blocks
// of silence come nearest, at a few thousand. A header claiming more than
// this for the file's size is forged or damaged.
constexpr sf_count_t kMaxFramesPerByte = 8192;
// Decoding may lose up to this share of the frames a header declares (some
// formats only estimate the count); losing more is a truncated file.
constexpr double kTolerableShortfall = 0.01;
constexpr size_t kChunkSamples = size_t{1} << 20;

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

bool fail(std::string& error, const std::string& path, const std::string& why) {
    error = path + ": " + why;
    return false;
}

// libsndfile answers "File does not exist or is not a regular file" (its
// error 7) also when a decoder gives up on the contents of a file it was
// handed open; that text would send the user looking for the wrong fault.
constexpr int kSndfileBadFileError = 7;

std::string open_failure() {
    if (sf_error(nullptr) == kSndfileBadFileError) return "unrecognised or damaged audio data";
    return sf_strerror(nullptr);
}

// Opens the file for libsndfile once it is known to be a regular file, so
// that a device or a pipe is never read and libsndfile's own error names
// what is wrong with the contents.
SndfileHandle open_regular(const std::string& path, SF_INFO& info, off_t& bytes, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        fail(error, path, std::string("cannot open (") + std::strerror(errno) + ")");
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(error, path, "not a regular file");
        return nullptr;
    }
    bytes = st.st_size;
    SndfileHandle file(sf_open_fd(fd, SFM_READ, &info, SF_TRUE));
    if (!file) fail(error, path, "cannot decode (" + open_failure() + ")");
    return file;
}

// What the header declares, checked before anything is allocated for it.
bool plausible_header(const std::string& path, const SF_INFO& info, off_t bytes, std::string& error) {
    if (info.channels < 1) return fail(error, path, "no audio channels");
    if (info.samplerate < kMinSampleRate || info.samplerate > kMaxSampleRate)
        return fail(error, path,
                    "sample rate " + std::to_string(info.samplerate) + " Hz is outside " +
                        std::to_string(kMinSampleRate) + "-" + std::to_string(kMaxSampleRate) + " Hz");
    if (info.frames < 1) return fail(error, path, "no audio in the file");
    if (info.frames > kMaxFramesPerByte * static_cast<sf_count_t>(bytes))
        return fail(error, path,
                    "the header declares " + std::to_string(info.frames) + " frames in only " + std::to_string(bytes) +
                        " bytes");
    if (static_cast<double>(info.frames) / info.samplerate > kMaxSeconds)
        return fail(error, path, "longer than " + std::to_string(static_cast<int>(kMaxSeconds / 3600)) + " hours");
    return true;
}

// The first two channels in chunks, so that memory follows what really
// decodes rather than what the header declares, each chunk converted to the
// engine's rate as it comes, so that the file's own rate is never held whole.
bool read_at_engine_rate(const std::string& path, SNDFILE* file, const SF_INFO& info, std::vector<float>& stereo,
                         std::string& error) {
    const size_t channels = static_cast<size_t>(info.channels);
    const sf_count_t chunk_frames = static_cast<sf_count_t>(std::max<size_t>(kChunkSamples / channels, 1));
    std::vector<float> chunk(static_cast<size_t>(chunk_frames) * channels);
    std::vector<float> chunk_stereo(static_cast<size_t>(chunk_frames) * 2);
    // Equal rates copy: a 44.1 kHz file passes untouched.
    kelvo::RateConverter converter(info.samplerate, kEngineRate, 2);
    stereo.clear();
    sf_count_t decoded = 0;
    while (decoded < info.frames) {
        const sf_count_t want = std::min(chunk_frames, info.frames - decoded);
        const sf_count_t got = sf_readf_float(file, chunk.data(), want);
        if (got <= 0) break;
        for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
            const float* frame = chunk.data() + i * channels;
            chunk_stereo[2 * i] = frame[0];
            chunk_stereo[2 * i + 1] = channels > 1 ? frame[1] : frame[0];
        }
        if (!converter.push(chunk_stereo.data(), static_cast<size_t>(got), stereo))
            return fail(error, path, converter.error());
        decoded += got;
    }
    const std::string reason = sf_error(file) != SF_ERR_NO_ERROR ? std::string(" (") + sf_strerror(file) + ")" : "";
    if (decoded == 0) return fail(error, path, "no audio frame decodes" + reason);
    const double shortfall = static_cast<double>(info.frames - decoded) / static_cast<double>(info.frames);
    if (shortfall > kTolerableShortfall)
        return fail(error, path,
                    "truncated or damaged: only " + std::to_string(decoded) + " of the " + std::to_string(info.frames) +
                        " frames its header declares decode" + reason);
    if (!converter.finish(stereo)) return fail(error, path, converter.error());
    return true;
}

}  // namespace

bool decode_to_engine_format(const std::string& path, std::vector<float>& stereo, std::string& error) {
    SF_INFO info{};
    off_t bytes = 0;
    const SndfileHandle file = open_regular(path, info, bytes, error);
    if (!file || !plausible_header(path, info, bytes, error)) return false;
    return read_at_engine_rate(path, file.get(), info, stereo, error);
}

bool write_wav(const std::string& path, const std::vector<float>& stereo, std::string& error) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(kEngineRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SndfileHandle file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) {
        error = path + ": cannot write (" + sf_strerror(nullptr) + ")";
        return false;
    }
    const sf_count_t frames = static_cast<sf_count_t>(stereo.size() / 2);
    if (sf_writef_float(file.get(), stereo.data(), frames) != frames) {
        error = path + ": write failed (" + sf_strerror(file.get()) + ")";
        return false;
    }
    return true;
}

}  // namespace kelvo_tools
