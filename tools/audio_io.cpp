#include "audio_io.h"

#include <samplerate.h>
#include <sndfile.h>

#include <memory>

#include "kelvo/engine_rate.h"

namespace kelvo_tools {

namespace {

using kelvo::kEngineRate;

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

bool resample(std::vector<float>& stereo, int from_rate, std::string& error) {
    const double ratio = kEngineRate / from_rate;
    const long in_frames = static_cast<long>(stereo.size() / 2);
    std::vector<float> out(static_cast<size_t>(in_frames * ratio + 16) * 2);
    SRC_DATA data{};
    data.data_in = stereo.data();
    data.input_frames = in_frames;
    data.data_out = out.data();
    data.output_frames = static_cast<long>(out.size() / 2);
    data.src_ratio = ratio;
    const int rc = src_simple(&data, SRC_SINC_BEST_QUALITY, 2);
    if (rc != 0) {
        error = std::string("resampling failed: ") + src_strerror(rc);
        return false;
    }
    out.resize(static_cast<size_t>(data.output_frames_gen) * 2);
    stereo = std::move(out);
    return true;
}

}  // namespace

bool decode_to_engine_format(const std::string& path, std::vector<float>& stereo, std::string& error) {
    SF_INFO info{};
    SndfileHandle file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) {
        error = path + ": cannot decode (" + sf_strerror(nullptr) + ")";
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 1) {
        error = path + ": no audio in the file";
        return false;
    }
    const int channels = info.channels;
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(channels));
    const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), info.frames);
    if (got <= 0) {
        error = path + ": cannot read audio frames";
        return false;
    }

    stereo.assign(static_cast<size_t>(got) * 2, 0.0f);
    for (sf_count_t i = 0; i < got; ++i) {
        const float* frame = interleaved.data() + i * channels;
        stereo[static_cast<size_t>(i) * 2] = frame[0];
        stereo[static_cast<size_t>(i) * 2 + 1] = channels > 1 ? frame[1] : frame[0];
    }
    if (info.samplerate != kEngineRate) return resample(stereo, info.samplerate, error);
    return true;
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
