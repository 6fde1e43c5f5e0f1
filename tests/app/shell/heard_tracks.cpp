// heard_tracks <recording> <track>...
// Says how much a recording of the mix sounds like each track, every half
// second: a listener tells two songs apart by how their sound moves, so the
// two seconds of the recording from each half second on (log band energies
// of 20 frames, 100 ms apart) are compared with every two seconds of each
// track, 5 ms apart, and the closest match counts. Gain does not matter.
// Where a recording starts in a track is chance, so it can fall between two
// of those 5 ms steps: a sample-exact copy of a demo track 2.5 ms off them
// scored 0.994 where one on them scored 1. The recording is therefore also
// compared shifted by 1, 2, 3 and 4 ms, which leaves it at most half a
// millisecond off some step of every track.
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
constexpr int kFineStep = 44;  // 1 ms; a copy within half of it of a step scores 0.9998 and more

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

// Log energy in bands spaced evenly in pitch from 60 Hz to 8 kHz, of the
// frame from a given sample on.
class BandAnalyser {
public:
    BandAnalyser() : fft(kFrame), re(kFrame), im(kFrame), window(kFrame), edges(kBands + 1) {
        for (int i = 0; i < kFrame; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / kFrame);
        for (int b = 0; b <= kBands; ++b)
            edges[b] =
                static_cast<int>(60.0 * std::pow(8000.0 / 60.0, double(b) / kBands) * kFrame / kelvo::kEngineRate);
    }

    // Empty when the frame runs past the end.
    std::vector<float> at(const std::vector<float>& mono, size_t start) {
        if (start + kFrame > mono.size()) return {};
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
        return bands;
    }

private:
    const kelvo::Fft fft;
    std::vector<double> re, im, window;
    std::vector<int> edges;
};

// Every frame, one hop apart.
std::vector<std::vector<float>> bandFrames(BandAnalyser& analyser, const std::vector<float>& mono) {
    std::vector<std::vector<float>> frames;
    for (size_t start = 0; start + kFrame <= mono.size(); start += kHop) frames.push_back(analyser.at(mono, start));
    return frames;
}

// Centred and of unit length; empty when silent throughout.
std::vector<float> normalised(std::vector<float> v) {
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

// The two seconds of sound from frame `first` on; empty when they run past
// the end.
std::vector<float> block(const std::vector<std::vector<float>>& frames, size_t first) {
    const size_t last = first + (kFramesPerBlock - 1) * kBlockStride;
    if (last >= frames.size()) return {};
    std::vector<float> v;
    for (int f = 0; f < kFramesPerBlock; ++f)
        v.insert(v.end(), frames[first + f * kBlockStride].begin(), frames[first + f * kBlockStride].end());
    return normalised(std::move(v));
}

// The same two seconds from any sample on, for the shifted comparisons.
std::vector<float> blockFrom(BandAnalyser& analyser, const std::vector<float>& mono, size_t start) {
    std::vector<float> v;
    for (int f = 0; f < kFramesPerBlock; ++f) {
        const std::vector<float> bands = analyser.at(mono, start + static_cast<size_t>(f) * kBlockStride * kHop);
        if (bands.empty()) return {};
        v.insert(v.end(), bands.begin(), bands.end());
    }
    return normalised(std::move(v));
}

// Eight running sums the compiler can keep in vector registers: five
// shifts of the recording against every two seconds of each track are most
// of the run.
double dot(const std::vector<float>& a, const std::vector<float>& b) {
    static_assert(kBands * kFramesPerBlock % 8 == 0);
    float sums[8] = {};
    for (size_t i = 0; i < a.size(); i += 8)
        for (size_t k = 0; k < 8; ++k) sums[k] += a[i + k] * b[i + k];
    double s = 0.0;
    for (float x : sums) s += x;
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
    BandAnalyser analyser;
    struct HalfSecond {
        double seconds = 0.0;
        bool silent = false;
        std::vector<std::vector<float>> shifts;  // the recording's two seconds, 0 to 4 ms on
        std::vector<double> best;                // per track
    };
    std::vector<HalfSecond> halves;
    const auto frames = bandFrames(analyser, recording);
    const size_t framesPerHalfSecond = static_cast<size_t>(0.5 * kelvo::kEngineRate / kHop);
    for (size_t f = 0; f < frames.size(); f += framesPerHalfSecond) {
        HalfSecond half;
        half.seconds = f * kHop / kelvo::kEngineRate;
        std::vector<float> b = block(frames, f);
        if (b.empty()) break;
        half.silent = rms(recording, f * kHop, static_cast<size_t>(kelvo::kEngineRate)) < 1e-3;
        if (!half.silent) {
            half.shifts.push_back(std::move(b));
            for (int d = kFineStep; d < kHop; d += kFineStep)
                if (auto s = blockFrom(analyser, recording, f * kHop + static_cast<size_t>(d)); !s.empty())
                    half.shifts.push_back(std::move(s));
        }
        half.best.assign(static_cast<size_t>(argc - 2), -1.0);
        halves.push_back(std::move(half));
    }

    // A track's two-second stretches are made one at a time and met by all of
    // the recording while at hand: kept, they would fill a hundred megabytes,
    // read again for every half second.
    for (int t = 2; t < argc; ++t) {
        std::vector<float> mono;
        if (!readMono(argv[t], mono)) {
            std::fprintf(stderr, "heard_tracks: cannot read %s at 44.1 kHz\n", argv[t]);
            return 1;
        }
        const auto trackFrames = bandFrames(analyser, mono);
        for (size_t f = 0; f < trackFrames.size(); ++f) {
            const std::vector<float> candidate = block(trackFrames, f);
            if (candidate.empty()) continue;
            for (HalfSecond& half : halves)
                for (const auto& shifted : half.shifts)
                    half.best[t - 2] = std::max(half.best[t - 2], dot(shifted, candidate));
        }
    }

    for (const HalfSecond& half : halves) {
        if (half.silent) {
            std::printf("%.1f silence\n", half.seconds);
            continue;
        }
        std::printf("%.1f", half.seconds);
        for (double best : half.best) std::printf(" %.4f", best);
        std::printf("\n");
    }
    return 0;
}
