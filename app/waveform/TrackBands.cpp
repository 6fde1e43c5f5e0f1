/*
 * Reduces interleaved stereo audio to four bytes per block (a peak and three band levels) and
 * stores them in small files. measureBands filters a mono mix into the bands and encodes each
 * block's level in decibels through byteOfLevel; levelOf is the way back. saveBands and loadBands
 * share one layout, plain magic bytes and then a compressed stream of version, hop, rate, count
 * and the four arrays, so a change to one needs the same change in the other. bandsFileFor builds
 * the name from the audio's path, size and modification time, so a changed file no longer finds
 * its old bands.
 */
#include "waveform/TrackBands.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

constexpr char kMagic[4] = {'Q', 'V', 'W', 'B'};
// Needs a new number whenever the layout or the meaning of the bytes changes: loadBands refuses
// any other, and the caller can then measure again.
constexpr juce::uint32 kFormatVersion = 1;
// Ten hours of audio: a count past it is a damaged file, not a track.
constexpr size_t kMostBlocks = static_cast<size_t>(10 * 3600 * 48000 / TrackBands::hopFrames);

// One second-order section (Butterworth, direct form I in doubles: the low
// band's corner is a small fraction of the rate).
class Biquad {
public:
    static Biquad lowPass(double hz, double rate) { return make(hz, rate, true); }
    static Biquad highPass(double hz, double rate) { return make(hz, rate, false); }

    // Each output depends on the two samples before it, so one object serves one signal, fed in
    // order.
    double process(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    static Biquad make(double hz, double rate, bool low) {
        const double w = 2.0 * juce::MathConstants<double>::pi * hz / rate;
        // A Q of sqrt(0.5) gives the Butterworth response. Dividing by a0 fixes the gain: at 0 Hz
        // the low pass has 2(1 - c) over 2 - 2c, exactly 1, and the high pass has (1 + c) - (1 +
        // c), which is 0.
        const double alpha = std::sin(w) / (2.0 * std::sqrt(0.5));
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        Biquad f;
        f.b0 = (low ? (1.0 - c) / 2.0 : (1.0 + c) / 2.0) / a0;
        f.b1 = (low ? 1.0 - c : -(1.0 + c)) / a0;
        f.b2 = f.b0;
        f.a1 = -2.0 * c / a0;
        f.a2 = (1.0 - alpha) / a0;
        return f;
    }

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

// Two sections in a row: a fourth-order slope keeps a strong kick out of
// the mid band and a hi-hat out of the low one.
struct Band {
    Biquad first, second;
    double process(double x) { return second.process(first.process(x)); }
};

// The fixed 16 digits hold no dash, so the first dash in a cache file's name ends the path's key;
// saveBands relies on that.
juce::String hex64(juce::int64 value) { return juce::String::toHexString(value).paddedLeft('0', 16); }

juce::String audioKey(const juce::File& audio) { return hex64(audio.getFullPathName().hashCode64()); }

juce::String versionKey(const juce::File& audio) {
    // The colon keeps size and time apart: without it, 12 and 3 would read the same as 1 and 23.
    return hex64((juce::String(audio.getSize()) + ":" + juce::String(audio.getLastModificationTime().toMilliseconds()))
                     .hashCode64());
}

}  // namespace

bool TrackBands::consistent() const {
    const size_t n = peak.size();
    return low.size() == n && mid.size() == n && high.size() == n && n <= kMostBlocks && sampleRate > 0.0;
}

float TrackBands::levelOf(std::uint8_t byte) {
    // Built once, on first use. Entry 0 stays exactly 0, so silence does not come back as a faint
    // level at floorDb; byte 51 stands for 0.8 of floorDb and byte 255 for 0 dB, an amplitude of
    // 1.
    static const std::array<float, 256> levels = [] {
        std::array<float, 256> table{};
        for (int i = 1; i < 256; ++i)
            table[static_cast<size_t>(i)] =
                static_cast<float>(std::pow(10.0, (floorDb - floorDb * i / 255.0) / 20.0));
        return table;
    }();
    return levels[byte];
}

std::uint8_t TrackBands::byteOfLevel(double amplitude) {
    // Written as a negation so that NaN ends here as well as zero and negative values.
    if (!(amplitude > 0.0)) return 0;
    const double db = 20.0 * std::log10(amplitude);
    // An amplitude of 1 is 0 dB and gives 255, as does anything louder; levels at or below floorDb
    // give 0 and read back as silence.
    return static_cast<std::uint8_t>(juce::jlimit(0.0, 255.0, std::round((db - floorDb) / -floorDb * 255.0)));
}

TrackBands measureBands(const float* stereo, size_t frames, double sampleRate) {
    TrackBands bands;
    bands.sampleRate = sampleRate;
    // Rounded up: one frame more than a full hop makes two blocks, and no frames make none.
    const size_t blocks = (frames + TrackBands::hopFrames - 1) / TrackBands::hopFrames;
    for (auto* v : {&bands.peak, &bands.low, &bands.mid, &bands.high}) v->reserve(blocks);
    // The filters live across all blocks, so their memory carries over and a block's border leaves
    // no jump in the levels.
    Band low{Biquad::lowPass(200.0, sampleRate), Biquad::lowPass(200.0, sampleRate)};
    // One section for each side, so both edges of this band have a second-order slope.
    Band mid{Biquad::highPass(250.0, sampleRate), Biquad::lowPass(3500.0, sampleRate)};
    Band high{Biquad::highPass(4000.0, sampleRate), Biquad::highPass(4000.0, sampleRate)};
    for (size_t start = 0; start < frames; start += TrackBands::hopFrames) {
        const size_t end = std::min(frames, start + TrackBands::hopFrames);
        double peak = 0.0, lowSum = 0.0, midSum = 0.0, highSum = 0.0;
        for (size_t i = start; i < end; ++i) {
            const double l = stereo[2 * i], r = stereo[2 * i + 1];
            peak = std::max({peak, std::abs(l), std::abs(r)});
            // The bands come from the mix of both channels, where opposite signals cancel; the
            // peak above takes each channel by itself.
            const double mono = 0.5 * (l + r);
            const double lo = low.process(mono), mi = mid.process(mono), hi = high.process(mono);
            lowSum += lo * lo;
            midSum += mi * mi;
            highSum += hi * hi;
        }
        // The block's real length, so a short last block is not averaged over frames it lacks.
        const double n = static_cast<double>(end - start);
        // RMS times root two: a full-scale sine reads as full scale.
        const auto level = [n](double sum) { return TrackBands::byteOfLevel(std::sqrt(2.0 * sum / n)); };
        // The peak byte is linear, unlike the band bytes: 0.5 becomes 128, and samples beyond full
        // scale are held at 255. It is read back by dividing by 255, not through levelOf.
        bands.peak.push_back(static_cast<std::uint8_t>(std::lround(std::min(1.0, peak) * 255.0)));
        bands.low.push_back(level(lowSum));
        bands.mid.push_back(level(midSum));
        bands.high.push_back(level(highSum));
    }
    return bands;
}

juce::File defaultBandsFolder() {
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Quorvel")
        .getChildFile("waveforms");
}

juce::File bandsFileFor(const juce::File& folder, const juce::File& audio) {
    return folder.getChildFile(audioKey(audio) + "-" + versionKey(audio) + ".bands");
}

bool saveBands(const TrackBands& bands, const juce::File& target, juce::String& error) {
    if (!bands.consistent()) {
        error = "the waveform's bands are not of one length";
        return false;
    }
    if (const juce::Result made = target.getParentDirectory().createDirectory(); made.failed()) {
        error = "cannot create " + target.getParentDirectory().getFullPathName() + ": " + made.getErrorMessage();
        return false;
    }
    juce::MemoryOutputStream body;
    body.writeInt(static_cast<int>(kFormatVersion));
    body.writeInt(TrackBands::hopFrames);
    body.writeDouble(bands.sampleRate);
    body.writeInt64(static_cast<juce::int64>(bands.blocks()));
    for (const auto* v : {&bands.peak, &bands.low, &bands.mid, &bands.high}) body.write(v->data(), v->size());

    // Written to a temporary file beside the target and moved over it when complete, so a failure
    // while writing leaves an earlier target as it was.
    juce::TemporaryFile temporary(target);
    {
        juce::FileOutputStream out(temporary.getFile());
        if (!out.openedOk()) {
            error = "cannot write " + temporary.getFile().getFullPathName();
            return false;
        }
        out.write(kMagic, sizeof kMagic);
        {
            // The inner scope ends the compressor, which writes out its remaining data, before the
            // flush and the status check below.
            juce::GZIPCompressorOutputStream zipped(out, 6);
            zipped.write(body.getData(), body.getDataSize());
        }
        out.flush();
        if (out.getStatus().failed()) {
            error = "cannot write " + temporary.getFile().getFullPathName() + ": " + out.getStatus().getErrorMessage();
            return false;
        }
    }
    if (!temporary.overwriteTargetFileWithTemporary()) {
        error = "cannot move the waveform into " + target.getFullPathName();
        return false;
    }
    // The same audio's pictures of earlier versions of the file.
    const juce::String prefix = target.getFileName().upToFirstOccurrenceOf("-", true, false);
    // Reached only once the new file is in place. The prefix is the path's key with its dash, so
    // other tracks' files do not match.
    for (const juce::File& old : target.getParentDirectory().findChildFiles(juce::File::findFiles, false,
                                                                             prefix + "*.bands"))
        if (old != target) old.deleteFile();
    return true;
}

bool loadBands(const juce::File& source, TrackBands& bands, juce::String& error) {
    juce::FileInputStream in(source);
    if (!in.openedOk()) {
        error = "no waveform file " + source.getFullPathName();
        return false;
    }
    char magic[4] = {};
    if (in.read(magic, sizeof magic) != sizeof magic || !std::equal(magic, magic + 4, kMagic)) {
        error = source.getFullPathName() + " is not a waveform file";
        return false;
    }
    juce::GZIPDecompressorInputStream unzipped(in);
    const auto version = static_cast<juce::uint32>(unzipped.readInt());
    const int hop = unzipped.readInt();
    const double rate = unzipped.readDouble();
    const juce::int64 count = unzipped.readInt64();
    // Checked before anything is allocated, so a damaged count cannot ask for huge arrays. The
    // negative test comes before the cast to size_t, and the negated comparison also refuses a NaN
    // rate.
    if (version != kFormatVersion || hop != TrackBands::hopFrames || !(rate > 0.0) || count < 0 ||
        static_cast<size_t>(count) > kMostBlocks) {
        error = source.getFullPathName() + " is of another version or damaged";
        return false;
    }
    // Filled apart from the caller's object, so `bands` changes only when the whole file was read.
    TrackBands read;
    read.sampleRate = rate;
    for (auto* v : {&read.peak, &read.low, &read.mid, &read.high}) {
        v->resize(static_cast<size_t>(count));
        // The cast to int cannot overflow: kMostBlocks is at most 1,728,000,000.
        if (count > 0 && unzipped.read(v->data(), static_cast<int>(count)) != static_cast<int>(count)) {
            error = source.getFullPathName() + " ends early";
            return false;
        }
    }
    bands = std::move(read);
    return true;
}

}  // namespace quorvel
