// heard_tracks <recording> <track>...
// Says how much a recording of the mix sounds like each track, every half
// second: a listener tells two songs apart by how their sound moves, so the
// two seconds of the recording from each half second on (log band energies
// of 20 frames, 100 ms apart) are compared with every two seconds of each
// track, 5 ms apart, and the closest match counts. Gain does not matter.
// Prints one line per half second: "<seconds> <similarity per track...>"
// (1 = the same sound), or "<seconds> silence".
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/fft.h"
#include "kelvo/engine_rate.h"

namespace {

constexpr int kFrame = 4096;  // 93 ms at 44.1 kHz
constexpr int kHop = 220;     // 5 ms
constexpr int kBands = 24;
constexpr int kFramesPerBlock = 20;  // one every 20 hops: two seconds
constexpr int kBlockStride = 20;

bool readMono(const char* path, std::vector<float>& mono) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path, SFM_READ, &info);
    if (f == nullptr) return false;
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    sf_readf_float(f, interleaved.data(), info.frames);
    sf_close(f);
    if (info.samplerate != static_cast<int>(kelvo::kEngineRate)) return false;
    mono.assign(static_cast<size_t>(info.frames), 0.0f);
    for (size_t i = 0; i < mono.size(); ++i)
        for (int c = 0; c < info.channels; ++c) mono[i] += interleaved[i * info.channels + c] / info.channels;
    return true;
}

// Log energy in bands spaced evenly in pitch from 60 Hz to 8 kHz, per frame.
std::vector<std::vector<float>> bandFrames(const std::vector<float>& mono) {
    const kelvo::Fft fft(kFrame);
    std::vector<double> re(kFrame), im(kFrame), window(kFrame);
    for (int i = 0; i < kFrame; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / kFrame);
    std::vector<int> edges(kBands + 1);
    for (int b = 0; b <= kBands; ++b)
        edges[b] = static_cast<int>(60.0 * std::pow(8000.0 / 60.0, double(b) / kBands) * kFrame / kelvo::kEngineRate);
    std::vector<std::vector<float>> frames;
    for (size_t start = 0; start + kFrame <= mono.size(); start += kHop) {
        for (int i = 0; i < kFrame; ++i) {
            re[i] = mono[start + i] * window[i];
            im[i] = 0.0;
        }
        fft.forward(re.data(), im.data());
        std::vector<float> bands(kBands);
        for (int b = 0; b < kBands; ++b) {
            double e = 1e-10;
            for (int k = edges[b]; k < std::max(edges[b + 1], edges[b] + 1); ++k) e += re[k] * re[k] + im[k] * im[k];
            bands[b] = static_cast<float>(10.0 * std::log10(e));
        }
        frames.push_back(std::move(bands));
    }
    return frames;
}

// The second of sound from frame `first` on, centred and of unit length;
// empty when it runs past the end.
std::vector<float> block(const std::vector<std::vector<float>>& frames, size_t first) {
    const size_t last = first + (kFramesPerBlock - 1) * kBlockStride;
    if (last >= frames.size()) return {};
    std::vector<float> v;
    for (int f = 0; f < kFramesPerBlock; ++f)
        v.insert(v.end(), frames[first + f * kBlockStride].begin(), frames[first + f * kBlockStride].end());
    double mean = 0.0;
    for (float x : v) mean += x;
    mean /= v.size();
    double norm = 0.0;
    for (float& x : v) {
        x -= static_cast<float>(mean);
        norm += x * x;
    }
    norm = std::sqrt(norm);
    if (norm < 1e-9) return {};
    for (float& x : v) x /= static_cast<float>(norm);
    return v;
}

double dot(const std::vector<float>& a, const std::vector<float>& b) {
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

double rms(const std::vector<float>& mono, size_t start, size_t count) {
    double s = 0.0;
    const size_t end = std::min(mono.size(), start + count);
    for (size_t i = start; i < end; ++i) s += mono[i] * mono[i];
    return end > start ? std::sqrt(s / (end - start)) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: heard_tracks <recording> <track>...\n");
        return 2;
    }
    std::vector<float> recording;
    if (!readMono(argv[1], recording)) {
        std::fprintf(stderr, "heard_tracks: cannot read %s at 44.1 kHz\n", argv[1]);
        return 1;
    }
    std::vector<std::vector<std::vector<float>>> trackBlocks;
    for (int t = 2; t < argc; ++t) {
        std::vector<float> mono;
        if (!readMono(argv[t], mono)) {
            std::fprintf(stderr, "heard_tracks: cannot read %s at 44.1 kHz\n", argv[t]);
            return 1;
        }
        const auto frames = bandFrames(mono);
        std::vector<std::vector<float>> blocks;
        for (size_t f = 0; f < frames.size(); ++f)
            if (auto b = block(frames, f); !b.empty()) blocks.push_back(std::move(b));
        trackBlocks.push_back(std::move(blocks));
    }

    const auto frames = bandFrames(recording);
    const size_t framesPerHalfSecond = static_cast<size_t>(0.5 * kelvo::kEngineRate / kHop);
    for (size_t f = 0; f < frames.size(); f += framesPerHalfSecond) {
        const double seconds = f * kHop / kelvo::kEngineRate;
        const std::vector<float> b = block(frames, f);
        if (b.empty()) break;
        if (rms(recording, f * kHop, static_cast<size_t>(kelvo::kEngineRate)) < 1e-3) {
            std::printf("%.1f silence\n", seconds);
            continue;
        }
        std::printf("%.1f", seconds);
        for (const auto& blocks : trackBlocks) {
            double best = -1.0;
            for (const auto& candidate : blocks) best = std::max(best, dot(b, candidate));
            std::printf(" %.4f", best);
        }
        std::printf("\n");
    }
    return 0;
}
